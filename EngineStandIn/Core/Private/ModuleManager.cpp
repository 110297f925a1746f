/*
 * Owns the loaded modules in load order. Loading creates a module through its entry point, records
 * it and starts it; unloading takes it off the list, shuts it down and deletes it.
 */
#include "Modules/ModuleManager.h"

FModuleManager& FModuleManager::Get()
{
	// Never destroyed: modules nobody unloaded stay loaded until the process ends, as in the engine.
	static FModuleManager* Manager = new FModuleManager();
	return *Manager;
}

IModuleInterface* FModuleManager::GetModule(const FName ModuleName) const
{
	for (const FLoadedModule& Loaded : Modules)
	{
		if (Loaded.Name == ModuleName)
		{
			return Loaded.Module;
		}
	}
	return nullptr;
}

IModuleInterface* FModuleManager::LoadModuleFromEntryPoint(
	const FName ModuleName, FInitializeModuleFunctionPtr InitializeModule)
{
	if (IModuleInterface* Existing = GetModule(ModuleName))
	{
		return Existing;
	}
	IModuleInterface* Module = InitializeModule ? InitializeModule() : nullptr;
	if (!Module)
	{
		return nullptr;
	}
	FLoadedModule Loaded;
	Loaded.Name = ModuleName;
	Loaded.Module = Module;
	// Recorded before StartupModule, so a lookup or repeated load of this name during start-up
	// finds the module instead of creating a second one.
	Modules.Add(Loaded);
	Module->StartupModule();
	return Module;
}

bool FModuleManager::UnloadModule(const FName ModuleName)
{
	for (int32 Index = Modules.Num() - 1; Index >= 0; Index--)
	{
		if (Modules[Index].Name == ModuleName)
		{
			IModuleInterface* Module = Modules[Index].Module;
			// Off the list before ShutdownModule runs, so nothing can look up a module that is
			// being torn down.
			Modules.RemoveAt(Index);
			Module->ShutdownModule();
			delete Module;
			return true;
		}
	}
	return false;
}

void FModuleManager::UnloadModulesAtShutdown()
{
	// Works from the end, so modules loaded later go first; the count is read again after each
	// unload.
	while (Modules.Num() > 0)
	{
		UnloadModule(Modules.Last().Name);
	}
}
