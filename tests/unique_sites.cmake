# Every check site of the programs must have a number of its own, or the failure line would
# not tell where a run stopped. Run with -DSOURCE_DIR=<top of the tree>.
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE sources "${SOURCE_DIR}/frame/*.cc" "${SOURCE_DIR}/grid/*.cc"
     "${SOURCE_DIR}/pairs/*.cc" "${SOURCE_DIR}/tree/*.cc" "${SOURCE_DIR}/frame/*.h"
     "${SOURCE_DIR}/grid/*.h" "${SOURCE_DIR}/pairs/*.h" "${SOURCE_DIR}/tree/*.h")
list(FILTER sources EXCLUDE REGEX "_test\\.cc$")
set(seen "")
set(count 0)
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "check_io\\(")
  foreach(line IN LISTS lines)  # the semicolons of the code split lines into items too
    if(NOT line MATCHES "check_io\\(")
      continue()
    endif()
    if(line MATCHES "check_io\\((0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F])\\)")
      set(site "${CMAKE_MATCH_1}")
      if(site IN_LIST seen)
        message(FATAL_ERROR "check site ${site} used twice (again in ${source})")
      endif()
      list(APPEND seen "${site}")
      math(EXPR count "${count} + 1")
    elseif(NOT line MATCHES "void check_io\\(")
      message(FATAL_ERROR "check site without a four-digit hexadecimal number: ${line}")
    endif()
  endforeach()
endforeach()
message(STATUS "${count} check sites, all different")
