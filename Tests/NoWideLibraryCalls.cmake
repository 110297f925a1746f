# The 2-byte build must not reach the C and C++ libraries' wide-string code, which keeps its 4-byte width and
# would read such text wrongly. Fails when any of LIBS refers to it.
# Usage: cmake -DNM=nm -DLIBS="a.a;b.a" -P NoWideLibraryCalls.cmake
execute_process(COMMAND ${NM} --undefined-only ${LIBS} OUTPUT_VARIABLE Undefined RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
	message(FATAL_ERROR "${NM} failed on ${LIBS}")
endif()
# wcs* and wmem* functions, the wide printf and scanf families, multibyte conversions, and the library's wide
# strings and streams. The character routines taking a wint_t (towlower, iswspace, ...) are width-independent.
string(REGEX MATCHALL
	"[^ \t\n]*(wcs[a-z]*|wmem[a-z]*|w(printf|scanf)[a-z_]*|mbr?towc|wcr?tomb|mbstowcs|btowc|wctob|(basic_[a-z]+|char_traits)Iw)[^ \t\n]*"
	Wide "${Undefined}")
if(Wide)
	list(REMOVE_DUPLICATES Wide)
	message(FATAL_ERROR "wide-string library code reached: ${Wide}")
endif()
message(STATUS "no wide-string library code reached")
