# testset, where nettle (for SHA-256) is found and links with the flags of this build: not in
# the Windows cross build, nor in a 32-bit build beside 64-bit libraries. libzip, for the zips of
# pack domjudge, is used where it is found too; without it testset is built all the same, and
# pack domjudge says in one line what it needs. The manifest tests/testdata.sha256 and
# testcheck's sources are compiled into it, so that it works installed, far from the source
# tree. Sets testset_man_page, empty when testset is not built, and testset_why, which says why
# not.
set(testset_man_page "")
set(testset_why "")
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
find_path(NETTLE_INCLUDE_DIR nettle/sha2.h)
find_library(NETTLE_LIBRARY nettle)
if(NETTLE_INCLUDE_DIR AND NETTLE_LIBRARY)
  set(CMAKE_REQUIRED_INCLUDES ${NETTLE_INCLUDE_DIR})
  set(CMAKE_REQUIRED_LIBRARIES ${NETTLE_LIBRARY})
  string(CONCAT probe "#include <nettle/sha2.h>\nint main() {\n"
         "  sha256_ctx context;\n  sha256_init(&context);\n}\n")
  check_cxx_source_compiles("${probe}" TESTSET_NETTLE_LINKS)
  if(NOT TESTSET_NETTLE_LINKS)
    set(testset_why "nettle does not link with this build")
  endif()
else()
  set(testset_why "nettle not found (apt-get install nettle-dev)")
endif()
# libzip's own CMake files in Debian 12 fail without the zip tools installed beside them: the
# header and the library are looked for directly instead.
find_path(LIBZIP_INCLUDE_DIR zip.h)
find_library(LIBZIP_LIBRARY zip)
set(testset_zips OFF)
if(NOT testset_why AND LIBZIP_INCLUDE_DIR AND LIBZIP_LIBRARY)
  set(CMAKE_REQUIRED_INCLUDES ${LIBZIP_INCLUDE_DIR})
  set(CMAKE_REQUIRED_LIBRARIES ${LIBZIP_LIBRARY})
  string(CONCAT probe "#include <zip.h>\n"
         "int main() { return zip_libzip_version() == nullptr; }\n")
  check_cxx_source_compiles("${probe}" TESTSET_LIBZIP_LINKS)
  set(testset_zips ${TESTSET_LIBZIP_LINKS})
endif()
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_LIBRARIES)
unset(CMAKE_REQUIRED_QUIET)
if(testset_why)
  message(STATUS "testset is not built, so the testdata target cannot run: ${testset_why}")
  return()
endif()
if(NOT testset_zips)
  message(STATUS "testset is built without libzip: pack domjudge, which makes zips, says what it "
          "needs (apt-get install libzip-dev)")
endif()

# The manifest as a table of C++, made anew whenever the manifest changes.
set(testset_manifest ${CMAKE_SOURCE_DIR}/tests/testdata.sha256)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${testset_manifest})
file(STRINGS ${testset_manifest} manifest_lines)
set(manifest_table "")
# The tasks in test order come from tools/tasks.h (cmake/tasks.cmake); manifest.cc checks the
# table made here against it again when it compiles.
foreach(task_code IN LISTS task_codes)
  set(numbers "")
  foreach(line IN LISTS manifest_lines)
    if(NOT line MATCHES "^([0-9a-f]+) [ *](([a-z]+)([0-9]+)\\.in)$")
      message(FATAL_ERROR "${testset_manifest}: not a line of a test file's sum: ${line}")
    endif()
    if(NOT CMAKE_MATCH_3 IN_LIST task_codes)
      message(FATAL_ERROR "${testset_manifest}: ${CMAKE_MATCH_2} is a file of no task")
    endif()
    if(CMAKE_MATCH_3 STREQUAL task_code)
      list(APPEND numbers ${CMAKE_MATCH_4})
      set(sum_${CMAKE_MATCH_4} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT numbers COMPARE NATURAL)
  foreach(number IN LISTS numbers)
    string(APPEND manifest_table "{task_named(\"${task_code}\"), ${number}, "
           "\"${task_code}${number}.in\", \"${sum_${number}}\"},\n")
  endforeach()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/testset/manifest_table.inc
     CONTENT "${manifest_table}")

# testcheck's sources, copied into each package as the source of its input validator.
set(testset_validator_files "")
foreach(source IN LISTS testcheck_sources)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  list(APPEND testset_validator_files ${source})
endforeach()
set(testset_embedded ${CMAKE_CURRENT_BINARY_DIR}/testset/validator_sources.cc)
add_custom_command(OUTPUT ${testset_embedded}
  COMMAND ${CMAKE_COMMAND} "-DFILES=${testset_validator_files}"
          -DOUT=${testset_embedded} -P ${CMAKE_CURRENT_LIST_DIR}/testset/embed.cmake
  DEPENDS ${testset_validator_files} ${CMAKE_CURRENT_LIST_DIR}/testset/embed.cmake
  COMMENT "Embedding the sources of testcheck into testset" VERBATIM)

# Linked to the shared libraries, like testview: a desktop tool whose package names them.
set(testset_sources testset/testset.cc testset/command_line.cc testset/manifest.cc
    testset/sha256.cc testset/json.cc testset/proof.cc testset/programs.cc testset/report.cc
    testset/pack.cc testset/formats.cc testset/answers.cc testset/package.cc
    testset/judge.cc testset/solutions.cc testset/compare.cc testset/time_limit.cc
    testset/validator.cc testset/private_folders.cc testset/system_posix.cc layout.cc options.cc files_posix.cc
    ${testset_embedded})
if(testset_zips)
  list(APPEND testset_sources testset/zip.cc)
else()
  list(APPEND testset_sources testset/zip_none.cc)
endif()
add_executable(testset ${testset_sources} file_calls_posix.cc)
# The same on the file calls of the fault seam, for the tests of what a file call that fails, or
# a file made meanwhile, does to a pack.
set(testset_targets testset)
if(BUILD_TESTING)
  add_executable(testset_seam ${testset_sources} testset/file_seam.cc)
  list(APPEND testset_targets testset_seam)
endif()
foreach(target IN LISTS testset_targets)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}
                             ${NETTLE_INCLUDE_DIR})
  target_link_libraries(${target} PRIVATE ${NETTLE_LIBRARY})
  if(testset_zips)
    target_include_directories(${target} PRIVATE ${LIBZIP_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${LIBZIP_LIBRARY})
  endif()
endforeach()

include(GNUInstallDirs)
install(TARGETS testset RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(testset_man_page ${CMAKE_CURRENT_LIST_DIR}/testset.1)

# ---- Tests ----------------------------------------------------------------------------------

# The tests read the zips with libzip, where testset makes them.
if(testset_zips)
  add_unit_test(testset_test testset/testset_test.cc LIBS ${LIBZIP_LIBRARY})
else()
  add_unit_test(testset_test testset/testset_test.cc)
endif()
if(TARGET testset_test)
  if(testset_zips)
    target_include_directories(testset_test PRIVATE ${LIBZIP_INCLUDE_DIR})
    target_compile_definitions(testset_test PRIVATE TESTSET_ZIPS)
  endif()
  # Under the sanitizers a run takes far more address space than the tests of bounded memory
  # allow it: those are skipped there.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_compile_definitions(testset_test PRIVATE TESTSET_SANITIZED)
  endif()
  target_compile_definitions(testset_test PRIVATE TESTSET="$<TARGET_FILE:testset>"
                             TESTSET_SEAM="$<TARGET_FILE:testset_seam>"
                             MANIFEST="${testset_manifest}" CXX_COMPILER="${CMAKE_CXX_COMPILER}"
                             $<$<TARGET_EXISTS:testview>:TESTVIEW_BUILT>)
  add_dependencies(testset_test testset testset_seam)
  if(TARGET testview)
    add_dependencies(testset_test testview)
  endif()
endif()

# judge's tests: the setter's solutions of the tests' own, one program under many names.
if(TARGET testset_test)
  add_executable(judge_solution testset/judge_testdata/solution.cc)
  set_target_properties(judge_solution PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/tests)
  add_unit_test(judge_test testset/judge_test.cc)
  target_compile_definitions(judge_test PRIVATE TESTSET="$<TARGET_FILE:testset>"
                             TESTSET_SEAM="$<TARGET_FILE:testset_seam>"
                             JUDGE_SOLUTION="$<TARGET_FILE:judge_solution>"
                             JUDGE_TESTDATA="${CMAKE_CURRENT_LIST_DIR}/testset/judge_testdata")
  add_dependencies(judge_test testset testset_seam judge_solution)
  # A sanitized program reserves far more address space than the limit of a run allows it: the
  # solutions are built plain, as a setter's are, and the test of bounded memory is skipped.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_compile_options(judge_solution PRIVATE -fno-sanitize=all)
    target_link_options(judge_solution PRIVATE -fno-sanitize=all)
    target_compile_definitions(judge_test PRIVATE TESTSET_SANITIZED)
  endif()
endif()

if(BUILD_TESTING)
  add_test(NAME testset_json_parses
           COMMAND ${CMAKE_COMMAND} -DTESTSET=$<TARGET_FILE:testset>
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/testset_json
                   -P ${CMAKE_CURRENT_LIST_DIR}/testset/json_test.cmake)
endif()

# The pieces whose edges matter, alone: the names and descriptions of the packages, the JSON
# strings, and judge's rules of expectations, comparison and the time limit.
add_unit_test(testset_pieces_test testset/formats_test.cc testset/json_test.cc
              testset/solutions_test.cc testset/compare_test.cc testset/time_limit_test.cc
              testset/formats.cc testset/manifest.cc testset/json.cc testset/sha256.cc
              testset/solutions.cc testset/compare.cc testset/time_limit.cc
              testset/system_posix.cc files_posix.cc file_calls_posix.cc LIBS ${NETTLE_LIBRARY})
if(TARGET testset_pieces_test)
  target_include_directories(testset_pieces_test PRIVATE ${CMAKE_BINARY_DIR}
                             ${CMAKE_CURRENT_BINARY_DIR} ${NETTLE_INCLUDE_DIR})
endif()

# The pool of children alone: limits, times, sealed input, the parent-death signal, the watchdog.
add_unit_test(testset_system_test testset/system_test.cc testset/system_posix.cc)

# testset write --view, twice over one folder, as the testdata target runs it.
if(BUILD_TESTING AND TARGET testview)
  add_test(NAME testdata_draws_the_set
           COMMAND ${CMAKE_COMMAND} -DTESTSET=$<TARGET_FILE:testset>
                   -DOUT_DIR=${CMAKE_CURRENT_BINARY_DIR}/testview_testdata
                   -P ${CMAKE_CURRENT_LIST_DIR}/testview_testdata.cmake)
endif()
