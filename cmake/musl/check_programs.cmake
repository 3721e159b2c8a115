# cmake -DNM=nm -DREADELF=readelf -DPROGRAMS="a;b" -P check_programs.cmake
# Fails unless every program is a static musl program without the C++ library's locale code
# (which reads glibc's locale structure) and without relocations musl's start-up leaves undone.

# Each check: which listing of the program, a pattern, whether it must be found, and what it
# stands for.
set(checks
  "nm @ _ZNSt6locale @ absent @ std::locale"
  "nm @ _ZNK?St5ctypeI @ absent @ the ctype facets"
  "nm @ _ZNK?St(7__cxx11)?[0-9]+(collate|numpunct|moneypunct|messages|time_get|time_put)I @ absent @ a locale facet"
  "nm @ _ZNSt8ios_base @ absent @ iostreams"
  "nm @ basic_regex @ absent @ <regex>"
  "nm @ [tT] __init_libc\n @ present @ musl's start-up"
  "relocs @ R_X86_64_IRELATIVE @ absent @ an IFUNC relocation, which musl's static start-up does not apply"
  "segments @ INTERP @ absent @ a dynamic loader")

set(failures "")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} ${program} OUTPUT_VARIABLE out_nm RESULT_VARIABLE rc_nm ERROR_QUIET)
  execute_process(COMMAND ${READELF} -rW ${program} OUTPUT_VARIABLE out_relocs ERROR_QUIET)
  execute_process(COMMAND ${READELF} -lW ${program} OUTPUT_VARIABLE out_segments ERROR_QUIET)
  if(NOT rc_nm EQUAL 0)
    string(APPEND failures "${program}: nm failed\n")
    continue()
  endif()
  foreach(check IN LISTS checks)
    string(REPLACE " @ " ";" fields "${check}")
    list(GET fields 0 tool)
    list(GET fields 1 pattern)
    list(GET fields 2 want)
    list(GET fields 3 what)
    string(REGEX MATCH "(^|\n)[^\n]*${pattern}[^\n]*" found "${out_${tool}}")
    if(want STREQUAL "absent" AND found)
      string(STRIP "${found}" found)
      string(APPEND failures "${program}: holds ${what} (${found})\n")
    elseif(want STREQUAL "present" AND NOT found)
      string(APPEND failures "${program}: lacks ${what}\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "static musl programs without locale code: ${PROGRAMS}")
