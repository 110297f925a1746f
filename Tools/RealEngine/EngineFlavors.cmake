# The configurations the engine's modules are built in, with the definitions the game's build tool gives them
# (UEBuildTarget.cs, UEBuildServer.cs, the targets' *.Target.cs), and the function that builds one module in one.

# Other platforms' folders, which the build tool leaves out of a Linux build.
set(KvOtherPlatforms Android Apple HTML5 Mac Windows iOS IOS PS4 XboxOne Switch)
list(JOIN KvOtherPlatforms "|" KvOtherPlatformsRegex)
set(KvOtherPlatformsRegex "/(${KvOtherPlatformsRegex})(/|$)")

# The build tool puts a module's Public folder and every folder under it on the include path.
function(kv_public_dirs Out ModuleDir)
	set(Dirs ${ModuleDir}/Public)
	file(GLOB_RECURSE Headers LIST_DIRECTORIES true ${ModuleDir}/Public/*)
	foreach(Entry ${Headers})
		if(IS_DIRECTORY ${Entry} AND NOT Entry MATCHES "${KvOtherPlatformsRegex}")
			list(APPEND Dirs ${Entry})
		endif()
	endforeach()
	set(${Out} ${Dirs} PARENT_SCOPE)
endfunction()

kv_public_dirs(CorePublic ${KvEngineSource}/Runtime/Core)
kv_public_dirs(SocketsPublic ${KvEngineSource}/Runtime/Sockets)
kv_public_dirs(JsonPublic ${KvEngineSource}/Runtime/Json)
kv_public_dirs(ProjectsPublic ${KvEngineSource}/Runtime/Projects)
kv_public_dirs(CoreUObjectPublic ${KvEngineSource}/Runtime/CoreUObject)
kv_public_dirs(TargetPlatformPublic ${KvEngineSource}/Developer/TargetPlatform)

# What every configuration shares: a monolithic Linux program without the Engine module, lean and mean.
set(KvEngineCommonDefinitions
	PLATFORM_LINUX=1 LINUX=1 _LINUX64 WITH_DATABASE_SUPPORT=0 NDEBUG=1 IS_PROGRAM=1 IS_MONOLITHIC=1 UNICODE _UNICODE
	__UNREAL__ WITH_ENGINE=0 WITH_UNREAL_DEVELOPER_TOOLS=0 USE_STATS_WITHOUT_ENGINE=0 WITH_PERFCOUNTERS=0
	WITH_LOGGING_TO_MEMORY=0 UE_BUILD_MINIMAL=1 WITH_EDITOR=0 WITH_SERVER_CODE=1 WITH_CEF3=0
	UBT_COMPILED_PLATFORM=Linux UBT_COMPILED_TARGET=Program USE_NEW_ASYNC_IO=0 UE_IS_ENGINE_MODULE=1
	DEPRECATED_FORGAME=DEPRECATED UE_ENABLE_ICU=0 WITH_DIRECTXMATH=0 WITH_COREUOBJECT=1
	# Debian's jemalloc has no je_ prefix and would replace malloc for the whole process; the engine's own
	# default on Linux (binned2) is what a server runs anyway.
	PLATFORM_SUPPORTS_JEMALLOC=0
	# A monolithic build defines every module's export macro empty.
	CORE_API= SOCKETS_API= JSON_API= PROJECTS_API= COREUOBJECT_API= ENGINE_API= RHI_API= TARGETPLATFORM_API=
	DERIVEDDATACACHE_API= ANALYTICS_API= INPUTDEVICE_API= SYNTHBENCHMARK_API= KESTOVANCORE_API= KESTOVAN_API=)

# A dedicated server (UE_SERVER: no editor-only data, its configuration files under "LinuxServer").
set(KvServerDefinitions UE_SERVER=1 WITH_EDITORONLY_DATA=0 WITH_PLUGIN_SUPPORT=0 PLATFORM_EXCEPTIONS_DISABLED=1)

# The tests' configuration: the server in Development, checks and stats on.
set(KvEngineDefinitions ${KvServerDefinitions} UE_BUILD_DEVELOPMENT=1 USE_CHECKS_IN_SHIPPING=0
	USE_LOGGING_IN_SHIPPING=0 WITH_DEV_AUTOMATION_TESTS=1 WITH_PERF_AUTOMATION_TESTS=1)

# The server as released: Shipping (stats off, automation tests out, the binned allocator as always). The game's
# server target (UnrealTournamentServer.Target.cs) keeps logging and checks in Shipping; KV_ENGINE_SHIPPING_CHECKS
# builds it without the checks instead.
option(KV_ENGINE_SHIPPING_CHECKS "Keep the engine's checks in the Shipping build, as the game's server target does" ON)
if(KV_ENGINE_SHIPPING_CHECKS)
	set(KvShippingChecks 1)
else()
	set(KvShippingChecks 0)
endif()
set(KvEngineShippingDefinitions ${KvServerDefinitions} UE_BUILD_SHIPPING=1 USE_CHECKS_IN_SHIPPING=${KvShippingChecks}
	USE_LOGGING_IN_SHIPPING=1 WITH_DEV_AUTOMATION_TESTS=0 WITH_PERF_AUTOMATION_TESTS=0)

# The header tool as its own target builds it (UnrealHeaderTool.Target.cs): editor-only data, plug-in support,
# exceptions, and the object system in its header-generating mode.
set(KvEngineHeaderToolDefinitions UE_BUILD_DEVELOPMENT=1 WITH_PLUGIN_SUPPORT=1 PLATFORM_EXCEPTIONS_DISABLED=0
	HACK_HEADER_GENERATOR=1 USE_LOCALIZED_PACKAGE_CACHE=0 USE_MALLOC_PROFILER=0 USE_CHECKS_IN_SHIPPING=0
	USE_LOGGING_IN_SHIPPING=0 WITH_DEV_AUTOMATION_TESTS=1 WITH_PERF_AUTOMATION_TESTS=1)

set(KvCompat ${CMAKE_CURRENT_SOURCE_DIR}/Compat)
# Everything built in a configuration: the engine's headers are system headers, so only our own code's warnings count.
foreach(Flavor "" Shipping HeaderTool)
	add_library(KvEngineSettings${Flavor} INTERFACE)
	target_compile_definitions(KvEngineSettings${Flavor} INTERFACE ${KvEngineCommonDefinitions}
		${KvEngine${Flavor}Definitions})
	target_compile_options(KvEngineSettings${Flavor} INTERFACE -fno-rtti -fno-math-errno -funwind-tables -fPIC
		"SHELL:-include ${KvCompat}/KvEngineCompat.h")
	target_include_directories(KvEngineSettings${Flavor} SYSTEM INTERFACE ${KvCompat} ${KvEngineSource} ${CorePublic}
		${KvEngineSource}/Runtime/Core/Public/Linux ${SocketsPublic} ${JsonPublic} ${ProjectsPublic}
		${CoreUObjectPublic}
		# The system's SDL2 and libdwarf behind the compatibility headers, which wrap them.
		/usr/include/SDL2 /usr/include/libdwarf)
endforeach()
# The game's Linux tool chain optimises with -O2 (and omits frame pointers in Shipping); the header tool is only run.
target_compile_options(KvEngineSettings INTERFACE -fno-exceptions -O2)
target_compile_options(KvEngineSettingsShipping INTERFACE -fno-exceptions -O2 -fomit-frame-pointer)
target_compile_options(KvEngineSettingsHeaderTool INTERFACE -fexceptions)

# kv_engine_module(Name Flavor [DIR folder under Engine/Source] [PRIVATE_DIRS folders under Engine/Source or absolute]
#                  [DEFINITIONS ...] [LINK ...] [EXTRA_SOURCES ...]): the module's Private sources as a static
# library KvEngine<Name><Flavor>.
function(kv_engine_module Name Flavor)
	cmake_parse_arguments(Arg "" "DIR" "PRIVATE_DIRS;DEFINITIONS;LINK;EXTRA_SOURCES" ${ARGN})
	if(NOT Arg_DIR)
		set(Arg_DIR Runtime/${Name})
	endif()
	set(ModuleDir ${KvEngineSource}/${Arg_DIR})
	file(GLOB_RECURSE Sources ${ModuleDir}/Private/*.cpp)
	list(FILTER Sources EXCLUDE REGEX "${KvOtherPlatformsRegex}")
	set(Target KvEngine${Name}${Flavor})
	add_library(${Target} STATIC ${Sources} ${Arg_EXTRA_SOURCES})
	target_link_libraries(${Target} PUBLIC KvEngineSettings${Flavor} ${Arg_LINK})
	target_compile_options(${Target} PRIVATE -w)
	target_compile_definitions(${Target} PRIVATE ${Arg_DEFINITIONS})
	set(Private ${ModuleDir}/Private)
	foreach(Dir ${Arg_PRIVATE_DIRS})
		if(NOT IS_ABSOLUTE ${Dir})
			set(Dir ${KvEngineSource}/${Dir})
		endif()
		# The build tool drops a named folder that does not exist.
		if(EXISTS ${Dir})
			list(APPEND Private ${Dir})
		endif()
	endforeach()
	target_include_directories(${Target} SYSTEM PRIVATE ${Private})
endfunction()
