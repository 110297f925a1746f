# The engine's object system (CoreUObject) and its header tool, built from the same tree, and the settings class
# on them: the tool generates the reflection code of CoreUObject and of the plug-in's settings header as the
# game's build would for the module Kestovan, and the settings suite runs on the result as an engine program.

# The tool's sources and the configuration it reads at run time are part of a full source tree; a tree without
# them gets the other suites only.
set(KvHeaderToolSource ${KvEngineSource}/Programs/UnrealHeaderTool)
set(KvObjectSystemNeeds ${KvHeaderToolSource}/UnrealHeaderTool.Build.cs ${KV_ENGINE_TREE}/Engine/Config/Base.ini
	${KV_ENGINE_TREE}/Engine/Programs/UnrealHeaderTool/Config ${KvEngineSource}/Runtime/Launch/Public
	${KvEngineSource}/Runtime/CoreUObject/CoreUObject.Build.cs)
set(KvObjectSystemMissing "")
foreach(Need ${KvObjectSystemNeeds})
	if(NOT EXISTS ${Need})
		list(APPEND KvObjectSystemMissing ${Need})
	endif()
endforeach()
file(REMOVE ${CMAKE_BINARY_DIR}/object-system-skipped.txt)
if(KvObjectSystemMissing)
	list(JOIN KvObjectSystemMissing ", " KvMissingText)
	file(WRITE ${CMAKE_BINARY_DIR}/object-system-skipped.txt
		"the tree has no ${KvMissingText}: the object system, its header tool and the settings suite are skipped\n")
	message(STATUS "Object system skipped: ${KvMissingText} missing")
	return()
endif()

# Programs on the engine find its configuration and their own two folders above their binary, and write their
# Saved folder there: they are built into an engine layout whose configuration is the tree's own.
set(KvLayout ${CMAKE_BINARY_DIR}/engine-layout)
set(KvLayoutBinaries ${KvLayout}/Engine/Binaries/Linux)
file(MAKE_DIRECTORY ${KvLayoutBinaries} ${KvLayout}/Engine/Programs/UnrealHeaderTool)
file(CREATE_LINK ${KV_ENGINE_TREE}/Engine/Config ${KvLayout}/Engine/Config SYMBOLIC)
file(CREATE_LINK ${KV_ENGINE_TREE}/Engine/Programs/UnrealHeaderTool/Config
	${KvLayout}/Engine/Programs/UnrealHeaderTool/Config SYMBOLIC)

# Links the whole of each library into Target: each engine module registers itself with the module manager from a
# static object nothing refers to. (The libraries may also come in the ordinary way, through other targets.)
function(kv_link_whole Target)
	set(Files "")
	foreach(Library ${ARGN})
		list(APPEND Files $<TARGET_FILE:${Library}>)
	endforeach()
	list(JOIN Files " " Files)
	target_link_options(${Target} PRIVATE "SHELL:-Wl,--whole-archive ${Files} -Wl,--no-whole-archive")
	target_link_libraries(${Target} PRIVATE ${ARGN})
endfunction()

# CoreUObject's one file that compiles in the engine's build only inside a unity blob, after a file that
# includes what it uses.
set_source_files_properties(${KvEngineSource}/Runtime/CoreUObject/Private/UObject/LinkerManager.cpp
	PROPERTIES COMPILE_OPTIONS -includeSerialization/AsyncLoading.h)
set(KvCoreUObjectPrivateDirs Runtime/CoreUObject/Private ${TargetPlatformPublic})

# --- The header tool, with the engine modules it links in its own configuration.
kv_engine_module(Core HeaderTool PRIVATE_DIRS ${KvCorePrivateDirs} LINK ${KvCoreLink})
kv_engine_module(Json HeaderTool LINK KvEngineCoreHeaderTool)
kv_engine_module(Projects HeaderTool LINK KvEngineJsonHeaderTool)
kv_engine_module(CoreUObject HeaderTool PRIVATE_DIRS ${KvCoreUObjectPrivateDirs} LINK KvEngineProjectsHeaderTool)

file(GLOB_RECURSE KvHeaderToolSources ${KvHeaderToolSource}/Private/*.cpp)
add_executable(KvUnrealHeaderTool ${KvHeaderToolSources})
target_include_directories(KvUnrealHeaderTool SYSTEM PRIVATE ${KvEngineSource}/Runtime/Launch/Public
	${KvEngineSource}/Runtime/Launch/Private ${KvHeaderToolSource}/Public ${KvHeaderToolSource}/Private)
target_compile_options(KvUnrealHeaderTool PRIVATE -w)
target_link_libraries(KvUnrealHeaderTool PRIVATE KvEngineProcess KvEngineCoreUObjectHeaderTool)
kv_link_whole(KvUnrealHeaderTool KvEngineCoreUObjectHeaderTool KvEngineProjectsHeaderTool KvEngineJsonHeaderTool
	KvEngineCoreHeaderTool)
set_target_properties(KvUnrealHeaderTool PROPERTIES OUTPUT_NAME UnrealHeaderTool
	RUNTIME_OUTPUT_DIRECTORY ${KvLayoutBinaries})

# --- What the build tool hands the header tool for the game's server: the modules with reflected headers, here
# CoreUObject (whose own reflection code the object system links) and Kestovan with its settings alone (the
# mutator needs the Engine and the game, which are not built here).
set(KvGenerated ${CMAKE_BINARY_DIR}/generated)
set(KvReflectedRegex "^[ \t]*U(CLASS|STRUCT|ENUM|INTERFACE|DELEGATE)[ \t(]")
file(GLOB_RECURSE KvCoreUObjectHeaders ${KvEngineSource}/Runtime/CoreUObject/Public/*.h)
set(KvCoreUObjectReflected "")
foreach(Header ${KvCoreUObjectHeaders})
	file(STRINGS ${Header} Marks REGEX "${KvReflectedRegex}" LIMIT_COUNT 1)
	if(Marks)
		list(APPEND KvCoreUObjectReflected ${Header})
	endif()
endforeach()
set(KvSettingsHeader ${KvRoot}/Source/Kestovan/Public/KestovanSettings.h)
function(kv_manifest_module Out Name Type BaseDir Headers)
	set(Quoted "")
	foreach(Header ${Headers})
		list(APPEND Quoted "\"${Header}\"")
	endforeach()
	list(JOIN Quoted ", " HeaderList)
	set(Output ${KvGenerated}/Inc/${Name})
	set(${Out} "{\"Name\": \"${Name}\", \"ModuleType\": \"${Type}\", \"BaseDirectory\": \"${BaseDir}\",
 \"IncludeBase\": \"${BaseDir}\", \"OutputDirectory\": \"${Output}\", \"ClassesHeaders\": [],
 \"PublicHeaders\": [${HeaderList}], \"PrivateHeaders\": [], \"PCH\": \"\",
 \"GeneratedCPPFilenameBase\": \"${Output}/${Name}.generated\", \"SaveExportedHeaders\": true,
 \"UHTGeneratedCodeVersion\": \"None\"}" PARENT_SCOPE)
endfunction()
kv_manifest_module(KvCoreUObjectEntry CoreUObject EngineRuntime ${KvEngineSource}/Runtime/CoreUObject
	"${KvCoreUObjectReflected}")
kv_manifest_module(KvKestovanEntry Kestovan GameRuntime ${KvRoot}/Source/Kestovan "${KvSettingsHeader}")
set(KvManifest ${KvGenerated}/KestovanServer.uhtmanifest)
file(CONFIGURE OUTPUT ${KvManifest} CONTENT "{\"IsGameTarget\": true, \"RootLocalPath\": \"${KV_ENGINE_TREE}\",
 \"RootBuildPath\": \"${KV_ENGINE_TREE}\", \"TargetName\": \"KestovanServer\",
 \"Modules\": [${KvCoreUObjectEntry}, ${KvKestovanEntry}]}\n")

# The tool's run, as the build tool runs it; each module's generated sources are compiled through one file.
set(KvGeneratedSources ${KvGenerated}/KvCoreUObjectGenerated.cpp ${KvGenerated}/KvKestovanGenerated.cpp)
add_custom_command(OUTPUT ${KvGenerated}/generated.stamp
	BYPRODUCTS ${KvGeneratedSources} ${KvGenerated}/Inc/Kestovan/KestovanSettings.generated.h
	COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:KvUnrealHeaderTool> -DMANIFEST=${KvManifest}
		-DGENERATED=${KvGenerated} -DMODULES=CoreUObject,Kestovan -P ${CMAKE_CURRENT_SOURCE_DIR}/RunHeaderTool.cmake
	DEPENDS KvUnrealHeaderTool ${KvManifest} ${KvSettingsHeader} ${KvCoreUObjectReflected}
		${CMAKE_CURRENT_SOURCE_DIR}/RunHeaderTool.cmake
	COMMENT "Generating the reflection code of CoreUObject and the settings class with the engine's header tool"
	VERBATIM)
add_custom_target(KvReflectionCode DEPENDS ${KvGenerated}/generated.stamp)

# --- The object system as the server's, with its reflection code, and the engine's program start-up.
# The generated code names the module's headers from the module's folder.
kv_engine_module(CoreUObject "" PRIVATE_DIRS ${KvCoreUObjectPrivateDirs} Runtime/CoreUObject LINK KvEngineProjects
	EXTRA_SOURCES ${KvGenerated}/KvCoreUObjectGenerated.cpp)
target_include_directories(KvEngineCoreUObject SYSTEM PUBLIC ${KvGenerated}/Inc/CoreUObject)
add_dependencies(KvEngineCoreUObject KvReflectionCode)
add_library(KvEngineLaunch STATIC ${KvEngineSource}/Runtime/Launch/Private/LaunchEngineLoop.cpp)
target_include_directories(KvEngineLaunch SYSTEM PUBLIC ${KvEngineSource}/Runtime/Launch/Public
	PRIVATE ${KvEngineSource}/Runtime/Launch/Private)
target_compile_options(KvEngineLaunch PRIVATE -w)
target_link_libraries(KvEngineLaunch PUBLIC KvEngineCoreUObject)

# --- The settings class as the game builds the module: our sources with the game's warnings, the generated code
# as the tool wrote it.
set(KvSettingsSources KestovanSettings KestovanConfig KestovanOverrides)
list(TRANSFORM KvSettingsSources PREPEND ${KvRoot}/Source/Kestovan/Private/)
list(TRANSFORM KvSettingsSources APPEND .cpp)
add_library(KestovanSettingsModule STATIC ${KvSettingsSources} ${KvGenerated}/KvKestovanGenerated.cpp)
target_include_directories(KestovanSettingsModule PUBLIC ${KvRoot}/Source/Kestovan/Public
	${KvRoot}/Source/Kestovan/Private ${KvGenerated}/Inc/Kestovan
	# The generated code names the module's headers from the module's folder.
	PRIVATE ${KvRoot}/Source/Kestovan)
target_compile_options(KestovanSettingsModule PRIVATE -std=c++11 ${KvGameWarnings})
target_link_libraries(KestovanSettingsModule PUBLIC KvEngineCoreUObject KestovanCore)
add_dependencies(KestovanSettingsModule KvReflectionCode)

# --- The binding's settings suite as an engine program, started as one.
add_executable(KestovanSettingsTest ${KvRoot}/Tests/Binding/KestovanSettingsTest.cpp
	${CMAKE_CURRENT_SOURCE_DIR}/KvEngineSettingsMain.cpp)
target_include_directories(KestovanSettingsTest PRIVATE ${KvRoot}/Tests/Doubles)
target_compile_options(KestovanSettingsTest PRIVATE ${KvGameWarnings})
target_link_libraries(KestovanSettingsTest PRIVATE KestovanSettingsModule KvEngineLaunch KvEngineProcess
	GTest::gmock GTest::gtest)
kv_link_whole(KestovanSettingsTest KvEngineCoreUObject KvEngineProjects KvEngineJson KvEngineCore)
set_target_properties(KestovanSettingsTest PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KvLayoutBinaries})
list(APPEND KvEngineSuites KestovanSettingsTest)
