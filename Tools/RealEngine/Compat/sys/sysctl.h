// Today's C library no longer ships this header; the engine's Linux system includes still name it but use
// nothing from it.
#pragma once
