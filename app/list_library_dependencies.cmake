# Writes the shared libraries LIBRARY needs, as the dynamic loader finds them on this
# machine, as a C++ list of path literals: those needed by others after them, so that loading
# them in reverse order loads each library's dependencies before it.
# Usage: cmake -DLIBRARY=<path> -DOUTPUT=<file> -P list_library_dependencies.cmake
execute_process(COMMAND ldd ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_QUIET)
set(lines "")
if(result EQUAL 0)
  string(REPLACE "\n" ";" entries "${listing}")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "=> (/[^ ]+) \\(")
      string(APPEND lines "    \"${CMAKE_MATCH_1}\",\n")
    endif()
  endforeach()
endif()
# Written only when it changed, so that an unchanged list rebuilds nothing.
set(content "// Generated from `ldd ${LIBRARY}`.\n${lines}")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()
