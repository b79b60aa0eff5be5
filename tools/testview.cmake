# testview, where libpng is found and links with the flags of this build: not in the Windows
# cross build, nor in a 32-bit build beside a 64-bit libpng. Sets testview_target and
# testview_option for the testdata target; empty when testview is not built.
set(testview_target "")
# Defined but empty, the testdata target says that the pictures are skipped.
set(testview_option -DTESTVIEW=)
set(testview_man_page "")
# It writes through tools/files.h, whose calls are POSIX ones.
if(WIN32)
  return()
endif()
find_package(PNG QUIET)
if(PNG_FOUND)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES PNG::PNG)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles(
    "#include <png.h>\nint main() { return png_access_version_number() == 0; }"
    TESTVIEW_LIBPNG_LINKS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_QUIET)
endif()
if(NOT TESTVIEW_LIBPNG_LINKS)
  message(STATUS "testview is not built: no libpng that links here (apt-get install libpng-dev)")
  return()
endif()

# Linked to the shared libpng, even where the programs are static: it is a desktop tool, and
# the package names its libraries.
add_executable(testview testview.cc drawing.cc picture.cc front_end.cc layout.cc options.cc
               files_posix.cc file_calls_posix.cc)
target_include_directories(testview PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(testview PRIVATE PNG::PNG)
set(testview_target testview)
set(testview_option -DTESTVIEW=$<TARGET_FILE:testview>)

include(GNUInstallDirs)
install(TARGETS testview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed with the other pages, and render-checked with them.
set(testview_man_page ${CMAKE_CURRENT_LIST_DIR}/testview.1)

if(BUILD_TESTING)
  add_unit_test(testview_test testview_test.cc LIBS PNG::PNG)
  if(TARGET testview_test)
    target_compile_definitions(testview_test PRIVATE TESTVIEW="$<TARGET_FILE:testview>"
                               TESTCHECK="$<TARGET_FILE:testcheck>"
                               SCREENSHOT="${CMAKE_CURRENT_BINARY_DIR}/testview_page.png"
                               VERSION="${PROJECT_VERSION}")
    add_dependencies(testview_test testview testcheck)
  endif()
endif()
