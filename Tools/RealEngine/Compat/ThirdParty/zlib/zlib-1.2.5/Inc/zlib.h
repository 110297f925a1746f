// The engine includes its bundled zlib by path; the system's zlib serves.
#pragma once
#include <zlib.h>
