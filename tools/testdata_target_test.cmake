# The README's first command builds only the testdata target, and its Installing section runs
# cmake --install straight after it: so every program that installing copies must be among what
# the testdata target builds. The programs are read from the install scripts of the build, the
# target's inputs from ninja. Run with -DBUILD_DIR=<build folder> -DNINJA=<ninja>.
cmake_minimum_required(VERSION 3.20)

file(GLOB_RECURSE scripts "${BUILD_DIR}/cmake_install.cmake" "${BUILD_DIR}/*/cmake_install.cmake")
set(installed "")
foreach(script IN LISTS scripts)
  file(STRINGS "${script}" lines REGEX "file\\(INSTALL .*TYPE EXECUTABLE FILES ")
  foreach(line IN LISTS lines)
    if(line MATCHES "TYPE EXECUTABLE FILES \"([^\"]+)\"")
      file(RELATIVE_PATH program "${BUILD_DIR}" "${CMAKE_MATCH_1}")
      list(APPEND installed "${program}")
    endif()
  endforeach()
endforeach()
if(NOT installed)
  message(FATAL_ERROR "no program found in the install scripts of ${BUILD_DIR}")
endif()

execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t inputs testdata
                OUTPUT_VARIABLE inputs RESULT_VARIABLE exit_code)
if(NOT exit_code STREQUAL "0")
  message(FATAL_ERROR "ninja -t inputs testdata ended with ${exit_code}")
endif()
string(REPLACE "\n" ";" inputs "${inputs}")
foreach(program IN LISTS installed)
  if(NOT program IN_LIST inputs)
    message(FATAL_ERROR "cmake --install copies ${program}, which the testdata target does not "
                        "build: installing stops there after the README's first command")
  endif()
endforeach()
message(STATUS "the testdata target builds every installed program: ${installed}")
