# Runs the engine's header tool on a manifest with the build tool's own arguments, then gives each module one source
# that compiles every file of reflection code the tool wrote for it (the tool splits large modules into several).
# cmake -DTOOL=... -DMANIFEST=... -DGENERATED=folder -DMODULES=A,B -P RunHeaderTool.cmake
# The project file need not exist: a program runs without one (and then needs none of the game's plug-ins).
execute_process(
	COMMAND ${TOOL} ${GENERATED}/KestovanServer.uproject ${MANIFEST}
		"-LogCmds=loginit warning, logexit warning, logdatabase error" -Unattended -WarningsAsErrors
	OUTPUT_FILE ${GENERATED}/uht.log ERROR_FILE ${GENERATED}/uht.log
	RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
	file(STRINGS ${GENERATED}/uht.log Lines REGEX "(Error|Warning|error|warning)")
	foreach(Line ${Lines})
		message("${Line}")
	endforeach()
	message(FATAL_ERROR "the header tool failed (exit ${Result}); its log is ${GENERATED}/uht.log")
endif()

string(REPLACE "," ";" MODULES "${MODULES}")
foreach(Module ${MODULES})
	file(GLOB Sources ${GENERATED}/Inc/${Module}/${Module}.generated*.cpp)
	if(NOT Sources)
		message(FATAL_ERROR "the header tool wrote no reflection code for ${Module} (see ${GENERATED}/uht.log)")
	endif()
	list(SORT Sources)
	set(Text "// Every file of reflection code the header tool wrote for ${Module}.\n")
	foreach(Source ${Sources})
		string(APPEND Text "#include \"${Source}\"\n")
	endforeach()
	# Rewritten only when it changes, so an unchanged module is not compiled again.
	set(Wrapper ${GENERATED}/Kv${Module}Generated.cpp)
	set(Old "")
	if(EXISTS ${Wrapper})
		file(READ ${Wrapper} Old)
	endif()
	if(NOT Old STREQUAL Text)
		file(WRITE ${Wrapper} "${Text}")
	endif()
endforeach()
file(TOUCH ${GENERATED}/generated.stamp)
