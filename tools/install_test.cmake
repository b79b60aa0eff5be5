# cmake --install into an empty prefix gives the four programs, their man pages gzipped and
# the copyright file and nothing else, the programs run from there and the pages are whole;
# the Debian package holds the same files. Run with -DBUILD_DIR=<build folder>
# -DWORK_DIR=<scratch folder> -DPAGES=<the source of each page;...>; -DTESTVIEW=1 when testview
# is built, which adds it and its page; -DTESTSET=1 when testset is, which adds it and its page,
# and the installed testset writes and proves the whole set in a folder outside the tree.
cmake_minimum_required(VERSION 3.20)
set(expected bin/jatbuild bin/testcheck bin/vosbuild bin/zumbuild
    share/doc/testbuilders/copyright share/man/man1/jatbuild.1.gz share/man/man1/testcheck.1.gz
    share/man/man1/vosbuild.1.gz share/man/man1/zumbuild.1.gz)
set(programs jatbuild zumbuild vosbuild testcheck)
if(TESTVIEW)
  list(APPEND expected bin/testview share/man/man1/testview.1.gz)
  list(APPEND programs testview)
endif()
if(TESTSET)
  list(APPEND expected bin/testset share/man/man1/testset.1.gz)
  list(APPEND programs testset)
endif()
list(SORT expected)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE exit_code OUTPUT_QUIET)
if(NOT exit_code STREQUAL "0")
  message(FATAL_ERROR "cmake --install ended with ${exit_code}")
endif()
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()

# The installed programs are whole: each answers a missing argument in its own way.
foreach(program IN LISTS programs)
  execute_process(COMMAND "${prefix}/bin/${program}" RESULT_VARIABLE exit_code
                  OUTPUT_QUIET ERROR_QUIET)
  if(program MATCHES "^test")
    set(usage_code 2)
  else()
    set(usage_code 1)
  endif()
  if(NOT exit_code STREQUAL "${usage_code}")
    message(FATAL_ERROR "installed ${program} without arguments ended with ${exit_code}")
  endif()
endforeach()

# The installed testset needs nothing of the source tree: the manifest is built in, the
# programs are found beside it.
if(TESTSET)
  execute_process(COMMAND "${prefix}/bin/testset" write "${WORK_DIR}/written"
                  RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT exit_code STREQUAL "0" OR NOT output MATCHES "\n27 files written, 27 match\n$")
    message(FATAL_ERROR "installed testset write ended with ${exit_code}:\n${output}")
  endif()
endif()

# Each page unpacks to its source, and gzip -n left the name and the time out of the header.
find_program(GZIP gzip REQUIRED)
foreach(source IN LISTS PAGES)
  get_filename_component(page "${source}" NAME)
  set(path "${prefix}/share/man/man1/${page}.gz")
  file(READ "${path}" header LIMIT 8 HEX)
  execute_process(COMMAND "${GZIP}" -dc "${path}" OUTPUT_VARIABLE text RESULT_VARIABLE exit_code)
  file(READ "${source}" source_text)
  if(NOT exit_code STREQUAL "0" OR NOT text STREQUAL source_text)
    message(FATAL_ERROR "${page}.gz does not unpack to ${source}")
  endif()
  if(NOT header STREQUAL "1f8b080000000000")
    message(FATAL_ERROR "${page}.gz has a name or a time in its header: ${header}")
  endif()
endforeach()

find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message(NOTICE "dpkg-deb not found: the Debian package is not checked")
  return()
endif()
execute_process(COMMAND "${CPACK}" -G DEB -B "${WORK_DIR}/package" --config
                        "${BUILD_DIR}/CPackConfig.cmake"
                RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages "${WORK_DIR}/package/*.deb")
list(LENGTH packages package_count)
if(NOT exit_code STREQUAL "0" OR NOT package_count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB ended with ${exit_code}:\n${output}")
endif()
execute_process(COMMAND "${DPKG_DEB}" --contents ${packages} OUTPUT_VARIABLE contents
                RESULT_VARIABLE exit_code)
string(REGEX MATCHALL "\\./usr/[^\n]*[^/\n]\n" files "${contents}")
string(REPLACE "\n" "" files "${files}")
string(REPLACE "./usr/" "" files "${files}")
list(SORT files)
if(NOT exit_code STREQUAL "0" OR NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds: ${files}\nexpected: ${expected}")
endif()
message(STATUS "installed and packaged: ${expected}")
