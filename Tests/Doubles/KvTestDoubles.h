#pragma once

// Every double of the host interfaces, for tests that want them all.
#include "BusRecorder.h"
#include "CapturingLog.h"
#include "ManualClock.h"
#include "MemoryNoticeStore.h"
#include "ScriptedHost.h"
#include "ScriptedHub.h"
#include "ScriptedTransport.h"
#include "TestSettings.h"
#include "TestText.h"
