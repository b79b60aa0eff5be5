# The benchmark's tools do what its figures rely on: io_floor writes exactly the bytes it is
# asked for and leaves no scratch file, plain_zum11 writes the very bytes of zum11.in, and
# stopwatch gives one line of figures per side and refuses to give any when a command fails.
# No timing is checked.
# Run with -DFLOOR=<io_floor> -DSTOPWATCH=<stopwatch> -DPEER=<plain_zum11>
# -DMANIFEST=<tests/testdata.sha256> -DWORK=<an empty folder to use>.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# name, bytes of the test file, bytes of the scratch file (or "-" for none); a name that comes
# again finds its file from before, which is opened again and emptied
set(cases
    "empty.in 0 -"
    "block.in 128 -"
    "two.in 256 -"
    "rest.in 300 -"
    "none_listed.in 3 0"
    "pairs.in 300 297"
    "blocks.in 512 384"
    "rest.in 100 -"
    "pairs.in 5 2")
foreach(case IN LISTS cases)
  separate_arguments(fields UNIX_COMMAND "${case}")
  list(GET fields 0 name)
  list(GET fields 1 bytes)
  list(GET fields 2 scratch)
  set(args "${name}" "${bytes}")
  if(NOT scratch STREQUAL "-")
    list(APPEND args "${scratch}")
  endif()
  string(JOIN " " shown ${args})
  execute_process(COMMAND "${FLOOR}" ${args} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "io_floor ${shown}: exit code ${code}")
  endif()
  file(SIZE "${WORK}/${name}" size)
  if(NOT size EQUAL bytes)
    message(FATAL_ERROR "io_floor ${shown}: ${size} bytes written")
  endif()
  # Nothing but the test files: no scratch file, by whatever name, is left behind.
  file(GLOB left RELATIVE "${WORK}" "${WORK}/*")
  list(FILTER left EXCLUDE REGEX "^[a-z_]+\\.in$")
  if(left)
    message(FATAL_ERROR "io_floor ${shown}: ${left} left behind")
  endif()
endforeach()

execute_process(COMMAND "${FLOOR}" x.in 12x WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code)
if(code EQUAL 0)
  message(FATAL_ERROR "io_floor accepted a size that is not a number")
endif()

# Two sides, the second of two commands: one line "median_ns peak_kib" each, and the folder
# emptied at the end.
execute_process(COMMAND "${STOPWATCH}" 3 "${WORK}" -- "${FLOOR}" a.in 300 -- "${FLOOR}" b.in 10
                        + "${FLOOR}" c.in 5 4
                RESULT_VARIABLE code OUTPUT_VARIABLE out)
if(NOT code EQUAL 0 OR NOT out MATCHES "^[1-9][0-9]* [1-9][0-9]*\n[1-9][0-9]* [1-9][0-9]*\n$")
  message(FATAL_ERROR "stopwatch: exit code ${code}, output [${out}]")
endif()
file(GLOB left "${WORK}/*")
if(left)
  message(FATAL_ERROR "stopwatch left ${left}")
endif()

execute_process(COMMAND "${STOPWATCH}" 3 "${WORK}" -- "${FLOOR}" a.in 300 -- "${FLOOR}" b.in x
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "stopwatch gave figures for a failing command: [${out}]")
endif()

# The plain peer: the bytes that the manifest pins for zum11.in, and no scratch file left.
file(MAKE_DIRECTORY "${WORK}/peer")
execute_process(COMMAND "${PEER}" WORKING_DIRECTORY "${WORK}/peer" RESULT_VARIABLE code)
file(STRINGS "${MANIFEST}" pinned REGEX " zum11\\.in$")
string(SUBSTRING "${pinned}" 0 64 expected)
set(sum "")
if(EXISTS "${WORK}/peer/zum11.in")
  file(SHA256 "${WORK}/peer/zum11.in" sum)
endif()
file(GLOB left RELATIVE "${WORK}/peer" "${WORK}/peer/*")
if(NOT code EQUAL 0 OR NOT sum STREQUAL expected OR NOT left STREQUAL "zum11.in")
  message(FATAL_ERROR "plain_zum11: exit code ${code}, sha256 [${sum}], not [${expected}], "
          "left [${left}]")
endif()
file(REMOVE_RECURSE "${WORK}")
