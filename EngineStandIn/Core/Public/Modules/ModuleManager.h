// The module manager and the module entry points.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Modules/ModuleInterface.h"
#include "UObject/NameTypes.h"

#include <type_traits>

/** The module object of a module that does nothing on start-up or shut-down. */
class FDefaultModuleImpl : public IModuleInterface
{
};

/** A module's entry point: a new module object, owned by the module manager. */
typedef IModuleInterface* (*FInitializeModuleFunctionPtr)();

class CORE_API FModuleManager
{
public:
	static FModuleManager& Get();

	/** The loaded module of that name, loading it first when needed. */
	template<typename TModuleInterface>
	static TModuleInterface& LoadModuleChecked(const FName ModuleName)
	{
		IModuleInterface* Module = Get().GetModule(ModuleName);
		if (!Module)
		{
			Module = Get().LoadModuleFromEntryPoint(ModuleName, &CreateModule<TModuleInterface>);
		}
		return static_cast<TModuleInterface&>(*Module);
	}

	IModuleInterface* GetModule(const FName ModuleName) const;
	bool IsModuleLoaded(const FName ModuleName) const { return GetModule(ModuleName) != nullptr; }

	/**
	 * Loads a module the way the engine does: creates its module object through the entry point and calls
	 * StartupModule. A module already loaded is returned as it is.
	 */
	IModuleInterface* LoadModuleFromEntryPoint(const FName ModuleName, FInitializeModuleFunctionPtr InitializeModule);
	/** Calls ShutdownModule and destroys the module object. */
	bool UnloadModule(const FName ModuleName);
	/** Unloads every module, the last loaded first. */
	void UnloadModulesAtShutdown();

private:
	template<typename TModuleInterface>
	static IModuleInterface* CreateModule()
	{
		static_assert(!std::is_abstract<TModuleInterface>::value, "only a concrete module can be created on demand");
		return new TModuleInterface();
	}

	struct FLoadedModule
	{
		FName Name;
		IModuleInterface* Module;
	};

	TArray<FLoadedModule> Modules;
};

/**
 * Defines the module's entry point. The engine's modular build names it InitializeModule; all modules of the
 * stand-in share one executable, so each entry point carries its module's name: InitializeModule_<ModuleName>.
 */
#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName)                                                                  \
	extern "C" DLLEXPORT IModuleInterface* InitializeModule_##ModuleName()                                             \
	{                                                                                                                  \
		return new ModuleImplClass();                                                                                  \
	}

#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
