# What is installed beside the programs, and the Debian package made of it: the man pages, the
# changelog, the README and the documents of docs/ that the pages point to gzipped, the
# copyright file, lintian's overrides, no .comment section in a
# program, and a package whose bytes depend on the source alone. Included by
# tools/CMakeLists.txt after the rules that install the programs; reads man_pages.

set(CPACK_PACKAGE_NAME testbuilders)
set(changelog ${CMAKE_CURRENT_LIST_DIR}/changelog)
# The README and the documents the man pages point to; the install test reads this list.
set(installed_docs ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/protocol.md
    ${CMAKE_SOURCE_DIR}/docs/file-safety.md ${CMAKE_SOURCE_DIR}/docs/windows.md)

# Gzipped while they are installed, so that only installing and packaging need gzip: -9 as a
# Debian package must have them, -n without the name and the time, so that the same file gives
# the same bytes on every build.
set(gzip_stage ${CMAKE_CURRENT_BINARY_DIR}/gzipped)
install(CODE "set(gzip_sources \"${man_pages};${changelog};${installed_docs}\")
set(gzip_stage \"${gzip_stage}\")")
install(CODE [[
  find_program(GZIP gzip)
  if(NOT GZIP)
    message(FATAL_ERROR "installing needs gzip for the man pages, the changelog and the docs "
            "(apt-get install gzip)")
  endif()
  file(MAKE_DIRECTORY "${gzip_stage}")
  foreach(source IN LISTS gzip_sources)
    get_filename_component(name "${source}" NAME)
    execute_process(COMMAND "${GZIP}" -9nc "${source}" OUTPUT_FILE "${gzip_stage}/${name}.gz"
                    RESULT_VARIABLE exit_code)
    if(NOT exit_code STREQUAL "0")
      message(FATAL_ERROR "gzip -9nc ${source} ended with ${exit_code}")
    endif()
  endforeach()
]])
set(gzipped_pages "")
foreach(page IN LISTS man_pages)
  get_filename_component(page_name ${page} NAME)
  list(APPEND gzipped_pages ${gzip_stage}/${page_name}.gz)
endforeach()
install(FILES ${gzipped_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(gzipped_docs "")
foreach(doc IN LISTS installed_docs)
  get_filename_component(doc_name ${doc} NAME)
  list(APPEND gzipped_docs ${gzip_stage}/${doc_name}.gz)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${gzip_stage}/changelog.gz ${gzipped_docs}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(PROGRAMS_ARE_STATIC)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})
endif()

# The .comment section of a program holds only the names of the compilers that built its
# parts, which a Debian package leaves out (dh_strip removes it). Taken from every ELF program
# installed into the folder of the programs by the rules before this one.
install(CODE "set(comment_objcopy \"${CMAKE_OBJCOPY}\")
set(comment_bindir \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(program "$ENV{DESTDIR}${installed}")
    get_filename_component(folder "${installed}" DIRECTORY)
    if(NOT folder STREQUAL "${CMAKE_INSTALL_PREFIX}/${comment_bindir}")
      continue()
    endif()
    file(READ "${program}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    elseif(NOT comment_objcopy)
      message(FATAL_ERROR "installing ${program} needs objcopy (apt-get install binutils)")
    endif()
    execute_process(COMMAND "${comment_objcopy}" --remove-section=.comment "${program}"
                    RESULT_VARIABLE exit_code)
    if(NOT exit_code STREQUAL "0")
      message(FATAL_ERROR "objcopy --remove-section=.comment ${program} ended with ${exit_code}")
    endif()
  endforeach()
]])

# ---- The Debian package ---------------------------------------------------------------------

set(CPACK_PACKAGE_CONTACT
    "testbuilders maintainers <maintainers@users.noreply.c-seed-ac59bf90.example>"
    CACHE STRING "Maintainer of the package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# Every program of the package is named here, in lines of at most 80 characters; the install
# test checks the names.
set(drawn "")
if(TARGET testview)
  set(drawn "testview draws each file as a picture, on one page for the whole set.\n")
endif()
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "jatbuild, zumbuild and vosbuild write the input files of the numbered tests\n"
       "of a grid, a pair-list and a tree-string task, byte for byte the same on\n"
       "every run and every machine. testcheck checks such files against the exact\n"
       "layout of their task, and testset writes the whole set of 27 files, proves\n"
       "it and packs it.\n"
       "${drawn}"
       "\n"
       "License: MIT (Expat), in /usr/share/doc/testbuilders/copyright.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The folders of the package are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Programs linked to the shared libraries need them named in Depends, which dpkg-shlibdeps
# does; static ones need nothing. testview always links the shared libpng, testset the
# shared nettle and libzip.
set(package_needs_shlibdeps OFF)
if(NOT PROGRAMS_ARE_STATIC OR TARGET testview OR TARGET testset)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(package_needs_shlibdeps ON)
endif()

# Every file of the package, and each member of the archive, carries the time of the
# changelog's latest entry, as dpkg-buildpackage gives it in SOURCE_DATE_EPOCH: so the package
# depends on its source alone, not on when or from which checkout it was built.
include(${CMAKE_CURRENT_LIST_DIR}/changelog_time.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
changelog_time(${changelog} changelog_epoch)
if(changelog_epoch STREQUAL "")
  message(FATAL_ERROR "${changelog}: the latest entry ends without a date from 1970 on")
endif()

# Read by cpack when it makes the package, so that a SOURCE_DATE_EPOCH of the caller's wins,
# and a package with shared programs is not made without its Depends.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/package_time.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
# Written by tools/package.cmake.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} @changelog_epoch@)
endif()
set(needs_shlibdeps @package_needs_shlibdeps@)
if(needs_shlibdeps)
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT DPKG_SHLIBDEPS)
    message(FATAL_ERROR "the package's Depends need dpkg-shlibdeps (apt-get install dpkg-dev)")
  endif()
endif()
]])
include(CPack)
