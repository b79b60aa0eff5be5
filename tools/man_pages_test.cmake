# The man pages render without a single warning from groff, on its default device and on the
# terminal that man uses. Run with -DPAGES=<page;page;...>.
cmake_minimum_required(VERSION 3.20)
find_program(GROFF groff)
if(NOT GROFF)
  message(NOTICE "groff not found: the man pages are not checked")
  return()
endif()
foreach(page IN LISTS PAGES)
  foreach(device ps utf8)
    execute_process(COMMAND "${GROFF}" -T${device} -man -ww -z "${page}"
                    RESULT_VARIABLE exit_code ERROR_VARIABLE warnings)
    if(NOT exit_code STREQUAL "0" OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "${page} on ${device}: exit ${exit_code}\n${warnings}")
    endif()
  endforeach()
endforeach()
list(LENGTH PAGES count)
message(STATUS "${count} man pages render cleanly")
