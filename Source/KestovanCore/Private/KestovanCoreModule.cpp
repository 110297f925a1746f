#include "Modules/ModuleManager.h"

// The core library needs nothing at start-up or shut-down; the game binding creates and drives everything.
IMPLEMENT_MODULE(FDefaultModuleImpl, KestovanCore)
