# The testdata script with testview, twice over one folder, as the testdata target runs it: the
# pictures of the first run are no stray files to the second, a stale picture goes, and each
# run ends with the line that names the page. Run with -DPROGRAM_DIR=<folder of the programs>
# -DTESTVIEW=<testview> -DOUT_DIR=<scratch folder> -DSCRIPT=<testdata.cmake>.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${OUT_DIR}")
foreach(round first second)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DPROGRAM_DIR=${PROGRAM_DIR} -DOUT_DIR=${OUT_DIR}
                          -DTESTVIEW=${TESTVIEW} -P "${SCRIPT}"
                  RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(STRIP "${output}" output)
  string(REGEX REPLACE ".*\n" "" last_line "${output}")
  if(NOT exit_code STREQUAL "0" OR
     NOT last_line STREQUAL "pictures of the test set: ${OUT_DIR}/view/index.html")
    message(FATAL_ERROR "the ${round} run ended with ${exit_code}:\n${output}")
  endif()
  file(GLOB drawn RELATIVE "${OUT_DIR}/view" "${OUT_DIR}/view/*")
  list(LENGTH drawn count)
  if(NOT count EQUAL 28 OR NOT "index.html" IN_LIST drawn OR "stale.png" IN_LIST drawn)
    message(FATAL_ERROR "after the ${round} run view/ holds ${drawn}")
  endif()
  file(WRITE "${OUT_DIR}/view/stale.png" "")
endforeach()
message(STATUS "the set drawn twice into ${OUT_DIR}/view")
