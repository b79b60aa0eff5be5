# cmake --install into an empty prefix gives the four programs, their man pages, the changelog,
# the README and the documents of docs/ gzipped, the copyright file and lintian's overrides, and
# nothing else; the programs run from there and have no .comment section, and the gzipped files
# unpack to their sources. The Debian package holds the same files, all with the time of the
# changelog, and names each program in its Description. Run with -DBUILD_DIR=<build folder>
# -DWORK_DIR=<scratch folder> -DPAGES=<the source of each page;...> -DCHANGELOG=<tools/changelog>
# -DDOCS=<README.md and the installed documents;...> -DREADELF=<readelf>
# -DGENERATORS=<the programs of the tasks;...>;
# -DTESTVIEW=1 when testview is built, which adds it and its page; -DTESTSET=1 when testset is,
# which adds it and its page, and the installed testset writes and proves the whole set in a
# folder outside the tree; -DSTATIC=1 when the programs are linked statically, which adds the
# overrides.
cmake_minimum_required(VERSION 3.20)
set(expected bin/jatbuild bin/testcheck bin/vosbuild bin/zumbuild
    share/doc/testbuilders/copyright share/man/man1/jatbuild.1.gz share/man/man1/testcheck.1.gz
    share/man/man1/vosbuild.1.gz share/man/man1/zumbuild.1.gz)
# The generators come from the table of the tasks; the list above stays written out, so that a
# program that the install leaves out or adds fails here.
set(programs ${GENERATORS} testcheck)
list(APPEND expected share/doc/testbuilders/changelog.gz share/doc/testbuilders/README.md.gz
     share/doc/testbuilders/file-safety.md.gz share/doc/testbuilders/protocol.md.gz
     share/doc/testbuilders/windows.md.gz)
if(STATIC)
  list(APPEND expected share/lintian/overrides/testbuilders)
endif()
if(TESTVIEW)
  list(APPEND expected bin/testview share/man/man1/testview.1.gz)
  list(APPEND programs testview)
endif()
if(TESTSET)
  list(APPEND expected bin/testset share/man/man1/testset.1.gz)
  list(APPEND programs testset)
endif()
list(SORT expected)

find_program(GZIP gzip)
if(NOT GZIP)
  message(NOTICE "gzip not found: installing is not checked")
  return()
endif()

# no_comment_section(PROGRAM...): none of them has a .comment section.
function(no_comment_section)
  foreach(program IN LISTS ARGN)
    execute_process(COMMAND "${READELF}" -S -W "${program}" OUTPUT_VARIABLE sections
                    RESULT_VARIABLE exit_code)
    if(NOT exit_code STREQUAL "0" OR sections MATCHES " \\.comment ")
      message(FATAL_ERROR "${program}: readelf -S ended with ${exit_code} or shows .comment")
    endif()
  endforeach()
endfunction()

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

list(FILTER installed INCLUDE REGEX "^bin/")
list(TRANSFORM installed PREPEND "${prefix}/")
no_comment_section(${installed})

# Each page, the changelog and each document unpack to their sources, and gzip -9n left the
# name and the time out of the header and marked it as packed hardest (byte 9 is 2).
set(gzipped "share/doc/testbuilders/changelog.gz|${CHANGELOG}")
foreach(source IN LISTS DOCS)
  get_filename_component(doc "${source}" NAME)
  list(APPEND gzipped "share/doc/testbuilders/${doc}.gz|${source}")
endforeach()
foreach(source IN LISTS PAGES)
  get_filename_component(page "${source}" NAME)
  list(APPEND gzipped "share/man/man1/${page}.gz|${source}")
endforeach()
foreach(pair IN LISTS gzipped)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 path)
  list(GET pair 1 source)
  file(READ "${prefix}/${path}" header LIMIT 9 HEX)
  execute_process(COMMAND "${GZIP}" -dc "${prefix}/${path}" OUTPUT_VARIABLE text
                  RESULT_VARIABLE exit_code)
  file(READ "${source}" source_text)
  if(NOT exit_code STREQUAL "0" OR NOT text STREQUAL source_text)
    message(FATAL_ERROR "${path} does not unpack to ${source}")
  endif()
  if(NOT header STREQUAL "1f8b08000000000002")
    message(FATAL_ERROR "${path} has a name or a time in its header, or is not -9: ${header}")
  endif()
endforeach()

find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message(NOTICE "dpkg-deb not found: the Debian package is not checked")
  return()
endif()
# The package is made with the changelog's time, not one from the caller.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=SOURCE_DATE_EPOCH
                        "${CPACK}" -G DEB -B "${WORK_DIR}/package"
                        --config "${BUILD_DIR}/CPackConfig.cmake"
                RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages "${WORK_DIR}/package/*.deb")
list(LENGTH packages package_count)
if(NOT exit_code STREQUAL "0" OR NOT package_count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB ended with ${exit_code}:\n${output}")
endif()
set(unpacked "${WORK_DIR}/unpacked")
execute_process(COMMAND "${DPKG_DEB}" -x ${packages} "${unpacked}" RESULT_VARIABLE exit_code)
file(GLOB_RECURSE files RELATIVE "${unpacked}/usr" "${unpacked}/usr/*")
list(SORT files)
if(NOT exit_code STREQUAL "0" OR NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds: ${files}\nexpected: ${expected}")
endif()
file(GLOB packaged_programs "${unpacked}/usr/bin/*")
no_comment_section(${packaged_programs})

include(${CMAKE_CURRENT_LIST_DIR}/changelog_time.cmake)
changelog_time("${CHANGELOG}" changelog_seconds)
foreach(file IN LISTS files)
  file(TIMESTAMP "${unpacked}/usr/${file}" seconds "%s" UTC)
  if(NOT seconds STREQUAL changelog_seconds)
    message(FATAL_ERROR "${file} in the package has the time ${seconds}, not the changelog's "
            "${changelog_seconds}")
  endif()
endforeach()

# The fields: the changelog's version, every program named in the Description, and testview's
# libpng in Depends.
execute_process(COMMAND "${DPKG_DEB}" -f ${packages} Version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(STRINGS "${CHANGELOG}" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^testbuilders \\(${version}\\) ")
  message(FATAL_ERROR "the package's version ${version} is not the changelog's: ${first_line}")
endif()
execute_process(COMMAND "${DPKG_DEB}" -f ${packages} Description OUTPUT_VARIABLE description)
foreach(program IN LISTS programs)
  if(NOT description MATCHES "(^|[^a-z])${program}[^a-z]")
    message(FATAL_ERROR "the Description does not name ${program}:\n${description}")
  endif()
endforeach()
execute_process(COMMAND "${DPKG_DEB}" -f ${packages} Depends OUTPUT_VARIABLE depends)
if(TESTVIEW AND NOT depends MATCHES "libpng")
  message(FATAL_ERROR "the package holds testview but does not depend on libpng: ${depends}")
endif()
message(STATUS "installed and packaged: ${expected}")
