# testset write --view twice over one folder, as the testdata target runs it: the pictures of
# the first run are no strangers to the second, a picture of a file of the set is drawn anew, a
# picture of anything else in view/ is left alone, and each run ends with the line that names
# the page. Run with -DTESTSET=<testset> -DOUT_DIR=<scratch folder>.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${OUT_DIR}")
foreach(round first second)
  execute_process(COMMAND "${TESTSET}" write --view "${OUT_DIR}"
                  RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(STRIP "${output}" output)
  string(REGEX REPLACE ".*\n" "" last_line "${output}")
  if(NOT exit_code STREQUAL "0" OR
     NOT last_line STREQUAL "pictures of the test set: ${OUT_DIR}/view/index.html" OR
     output MATCHES "not checked")
    message(FATAL_ERROR "the ${round} run ended with ${exit_code}:\n${output}")
  endif()
  file(GLOB drawn RELATIVE "${OUT_DIR}/view" "${OUT_DIR}/view/*")
  list(LENGTH drawn count)
  file(SIZE "${OUT_DIR}/view/jat1.in.png" size)
  if(round STREQUAL "first")
    set(expected 28)
  else()
    set(expected 29)  # mine.png stays
  endif()
  if(NOT count EQUAL expected OR NOT "index.html" IN_LIST drawn OR size LESS 100)
    message(FATAL_ERROR "after the ${round} run view/ holds ${drawn}")
  endif()
  file(WRITE "${OUT_DIR}/view/jat1.in.png" "stale")
  file(WRITE "${OUT_DIR}/view/mine.png" "the setter's")
endforeach()
file(READ "${OUT_DIR}/view/mine.png" mine)
if(NOT mine STREQUAL "the setter's")
  message(FATAL_ERROR "view/mine.png was changed")
endif()
message(STATUS "the set drawn twice into ${OUT_DIR}/view")
