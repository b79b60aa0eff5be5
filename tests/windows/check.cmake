# One check of a Windows build: runs its programs (under EMULATOR, when given) in a new folder
# WORK_DIR/run and compares the exit code, the bytes of standard output and the files left.
#   cmake -DKIND=<kind> -DPROGRAM_DIR=<folder of the .exe files> -DWINRUN=<winrun.exe>
#         -DWORK_DIR=<folder> -DMANIFEST=<testdata.sha256> [-DEMULATOR=<command;args>]
#         [-DROWS=<command_lines.txt> -DROW=<name>] [-DBLOCKED_FILE=<jat7.in or tmp.tmp>]
#         -P check.cmake
# KIND is line (a row of command_lines.txt), directory, held, hard_link, existing,
# link_to_a_device, message_to_full_device, no_output or wildcard.
cmake_minimum_required(VERSION 3.20)

set(run_dir "${WORK_DIR}/run")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${run_dir}")

# ---- Helpers ------------------------------------------------------------------------------

# The Windows name of a path of this machine, which wine shows as drive Z:.
function(windows_path path out)
  if(EMULATOR)
    string(REPLACE "/" "\\" path "${path}")
    set(path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# run(PROGRAM ARGS...): PROGRAM.exe with ARGS in the run folder, standard output to a file;
# sets exit_code and output, the bytes of standard output in hexadecimal (file(READ) and
# execute_process would drop the CR of CR LF).
function(run program)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM_DIR}/${program}.exe" ${ARGN}
                  WORKING_DIRECTORY "${run_dir}" INPUT_FILE /dev/null
                  OUTPUT_FILE "${WORK_DIR}/out" ERROR_FILE "${WORK_DIR}/err"
                  RESULT_VARIABLE exit_code)
  file(READ "${WORK_DIR}/out" output HEX)
  set(exit_code "${exit_code}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# run_line(PROGRAM LINE [OPTIONS...]): winrun with OPTIONS starts PROGRAM.exe with LINE as its
# whole command line; standard output to a file, or to a pipe when to_pipe is set.
function(run_line program line)
  file(WRITE "${WORK_DIR}/line" "${line}")
  windows_path("${PROGRAM_DIR}/${program}.exe" program_path)
  windows_path("${WORK_DIR}/line" line_path)
  set(start ${EMULATOR} "${WINRUN}" ${ARGN} "${program_path}" "${line_path}")
  set(reader "")
  if(to_pipe)
    set(reader COMMAND cat)
  endif()
  execute_process(COMMAND ${start} ${reader} WORKING_DIRECTORY "${run_dir}"
                  INPUT_FILE /dev/null OUTPUT_FILE "${WORK_DIR}/out" ERROR_FILE "${WORK_DIR}/err"
                  RESULTS_VARIABLE exit_codes)
  list(GET exit_codes 0 exit_code)
  file(READ "${WORK_DIR}/out" output HEX)
  set(exit_code "${exit_code}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# problem(TEXT): one thing the check found wrong, kept in problems.
set(problems "")
function(problem text)
  list(APPEND problems "${text}")
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# Bytes given in hexadecimal as text, with control bytes and those above 126 as escapes.
function(shown hex out)
  set(text "")
  string(LENGTH "${hex}" length)
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${hex}" ${at} 2 digits)
    math(EXPR byte "0x${digits}")
    if(byte EQUAL 13)
      string(APPEND text "\\r")
    elseif(byte EQUAL 10)
      string(APPEND text "\\n")
    elseif(byte LESS 32 OR byte GREATER 126)
      string(APPEND text "\\x${digits}")
    else()
      string(ASCII ${byte} character)
      string(APPEND text "${character}")
    endif()
    math(EXPR at "${at} + 2")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# expect(CODE TEXT): the run ended with CODE and wrote exactly TEXT.
function(expect code expected_text)
  if(NOT exit_code STREQUAL "${code}")
    file(READ "${WORK_DIR}/err" errors)
    string(STRIP "${errors}" errors)
    problem("exit code ${exit_code}, not ${code}")
    if(errors)
      problem("standard error: ${errors}")
    endif()
  endif()
  string(HEX "${expected_text}" expected)
  if(NOT output STREQUAL expected)
    shown("${output}" got)
    shown("${expected}" wanted)
    problem("standard output \"${got}\", not \"${wanted}\"")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# The failure line of error CODE at check site SITE.
function(failure_line code site out)
  string(LENGTH "${code}" digits)
  math(EXPR padding "3 - ${digits}")
  string(REPEAT "0" ${padding} zeros)
  set(${out} "Runtime error ${zeros}${code} at 0000:${site}.\r\n" PARENT_SCOPE)
endfunction()

# leaves(NAMES...): the run folder holds exactly these names.
function(leaves)
  file(GLOB left RELATIVE "${run_dir}" "${run_dir}/*")
  list(SORT left)
  set(expected "${ARGN}")
  list(SORT expected)
  if(NOT left STREQUAL expected)
    problem("the folder holds \"${left}\", not \"${expected}\"")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# matches(NAME): the file NAME of the run folder has the bytes of the manifest.
function(matches name)
  file(STRINGS "${MANIFEST}" line REGEX " [ *]${name}$")
  string(REGEX MATCH "^[0-9a-f]+" expected "${line}")
  set(hash "")
  if(EXISTS "${run_dir}/${name}")
    file(SHA256 "${run_dir}/${name}" hash)
  endif()
  if(NOT hash STREQUAL expected)
    problem("${name} does not have the bytes of the manifest")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# holds(NAME BYTES): the file NAME of the run folder holds exactly BYTES.
function(holds name bytes)
  file(READ "${run_dir}/${name}" content HEX)
  string(HEX "${bytes}" expected)
  if(NOT content STREQUAL expected)
    shown("${content}" got)
    shown("${expected}" wanted)
    problem("${name} holds \"${got}\", not \"${wanted}\"")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# The bytes of a command line written with \t, \r, \n, \\ and \NNN.
function(decode text out)
  set(bytes "")
  while(TRUE)
    string(FIND "${text}" "\\" at)
    if(at EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${at} before)
    string(APPEND bytes "${before}")
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${text}" ${at} -1 text)
    if(text MATCHES "^([0-7][0-7][0-7])")
      set(digits "${CMAKE_MATCH_1}")
      string(SUBSTRING "${digits}" 0 1 a)
      string(SUBSTRING "${digits}" 1 1 b)
      string(SUBSTRING "${digits}" 2 1 c)
      math(EXPR code "${a} * 64 + ${b} * 8 + ${c}")
      string(ASCII ${code} byte)
      set(length 3)
    elseif(text MATCHES "^t")
      set(byte "\t")
      set(length 1)
    elseif(text MATCHES "^r")
      set(byte "\r")
      set(length 1)
    elseif(text MATCHES "^n")
      set(byte "\n")
      set(length 1)
    elseif(text MATCHES "^\\\\")
      set(byte "\\")
      set(length 1)
    else()
      message(FATAL_ERROR "unknown escape in ${text}")
    endif()
    string(APPEND bytes "${byte}")
    string(SUBSTRING "${text}" ${length} -1 text)
  endwhile()
  string(APPEND bytes "${text}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The messages of the programs, as the frame writes them.
set(usage_jatbuild "Sposob wywolania: jatbuild [numer testu]\r\n")
set(usage_zumbuild "Sposob wywolania: zumbuild [numer testu]\r\n")
set(usage_vosbuild "Sposob wywolania: vosbuild [numer testu]\r\n")
set(range_jatbuild "Numer testu musi byc z przedzialu [1..5] lub [7..12]\r\n")
set(range_zumbuild "Numer testu musi byc z przedzialu [4..11]\r\n")
set(range_vosbuild "Numer testu musi byc z przedzialu [5..12]\r\n")
set(none_jatbuild "")
set(none_zumbuild "")
set(none_vosbuild "")

# The program, test number and check site that create BLOCKED_FILE.
if(BLOCKED_FILE STREQUAL "jat7.in")
  set(program jatbuild)
  set(test 7)
  set(site 0103)
elseif(BLOCKED_FILE STREQUAL "tmp.tmp")
  set(program zumbuild)
  set(test 4)
  set(site 0301)
endif()
set(old_content "old content\r\n")

# ---- The checks ---------------------------------------------------------------------------

# After a refusal at BLOCKED_FILE: that name and, when it was tmp.tmp, the test file that the
# run had created and left empty, and nothing else.
function(leaves_blocked_file)
  if(BLOCKED_FILE STREQUAL "tmp.tmp")
    leaves(tmp.tmp zum4.in)
    holds(zum4.in "")
  else()
    leaves(jat7.in)
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

if(KIND STREQUAL "line")
  file(STRINGS "${ROWS}" row REGEX "^${ROW} ")
  set(field " *\\| *([^|]*[^ |]) *")
  if(NOT row MATCHES "^${ROW}${field}${field}${field}${field}${field}\\| (.*)$")
    message(FATAL_ERROR "${ROWS}: no row ${ROW}")
  endif()
  set(line_program "${CMAKE_MATCH_1}")
  set(code "${CMAKE_MATCH_2}")
  set(message "${CMAKE_MATCH_3}")
  set(file "${CMAKE_MATCH_4}")
  set(to_pipe OFF)
  if(CMAKE_MATCH_5 STREQUAL "pipe")
    set(to_pipe ON)
  endif()
  set(written "${CMAKE_MATCH_6}")
  decode("${written}" line)
  run_line(${line_program} "${line}")
  expect(${code} "${${message}_${line_program}}")
  if(file STREQUAL "-")
    leaves()
  else()
    leaves(${file})
    matches(${file})
  endif()
  set(case "command line ${written}")

elseif(KIND STREQUAL "directory")
  file(MAKE_DIRECTORY "${run_dir}/${BLOCKED_FILE}")
  run(${program} ${test})
  failure_line(5 ${site} line)
  expect(5 "${line}")
  leaves_blocked_file()
  set(case "a folder named ${BLOCKED_FILE}")

elseif(KIND STREQUAL "held")
  file(WRITE "${run_dir}/${BLOCKED_FILE}" "${old_content}")
  run_line(${program} "${program}.exe ${test}" --hold ${BLOCKED_FILE})
  failure_line(32 ${site} line)
  expect(32 "${line}")
  holds(${BLOCKED_FILE} "${old_content}")
  leaves_blocked_file()
  set(case "${BLOCKED_FILE} held open by another program")

elseif(KIND STREQUAL "existing")
  # Longer than what the runs write: the test files are emptied and written anew, the stale
  # tmp.tmp emptied, reused and deleted.
  string(REPEAT "x" 70000 old)
  file(WRITE "${run_dir}/jat7.in" "${old}")
  file(WRITE "${run_dir}/zum4.in" "${old}")
  file(WRITE "${run_dir}/tmp.tmp" "${old}")
  run(jatbuild 7)
  expect(0 "")
  run(zumbuild 4)
  expect(0 "")
  leaves(jat7.in zum4.in)
  matches(jat7.in)
  matches(zum4.in)
  set(case "existing jat7.in, zum4.in and tmp.tmp")

elseif(KIND STREQUAL "link_to_a_device")
  # Wine follows the link; the program sees a device where its file belongs and refuses it.
  file(CREATE_LINK /dev/full "${run_dir}/jat12.in" SYMBOLIC)
  run(jatbuild 12)
  failure_line(5 0103 line)
  expect(5 "${line}")
  set(case "jat12.in a link to a device")

elseif(KIND STREQUAL "hard_link")
  # A second name of another file is refused before that file is truncated.
  file(WRITE "${WORK_DIR}/other" "${old_content}")
  file(CREATE_LINK "${WORK_DIR}/other" "${run_dir}/${BLOCKED_FILE}")
  run(${program} ${test})
  failure_line(5 ${site} line)
  expect(5 "${line}")
  holds(${BLOCKED_FILE} "${old_content}")
  set(case "${BLOCKED_FILE} a hard link of another file")

elseif(KIND STREQUAL "message_to_full_device")
  execute_process(COMMAND ${EMULATOR} "${PROGRAM_DIR}/jatbuild.exe"
                  WORKING_DIRECTORY "${run_dir}" INPUT_FILE /dev/null OUTPUT_FILE /dev/full
                  ERROR_FILE "${WORK_DIR}/err" RESULT_VARIABLE exit_code)
  set(output "")  # nothing can be read back from the device
  expect(101 "")
  set(case "the usage message to a full device")

elseif(KIND STREQUAL "no_output")
  run_line(jatbuild "jatbuild.exe" --no-output)
  expect(6 "")
  set(case "the usage message without standard output")

elseif(KIND STREQUAL "wildcard")
  # The program expands its own wildcards, as a Windows shell leaves them to it.
  run(jatbuild 7)
  run(zumbuild 4)
  file(WRITE "${run_dir}/notes.txt" "not a test file\r\n")
  run(testcheck "*.in")
  file(READ "${WORK_DIR}/out" output)
  string(REGEX MATCHALL "[^\n]*: ok: [^\n]*" good "${output}")
  string(REGEX REPLACE ": ok: [^;]*" "" good "${good}")
  list(SORT good)
  if(NOT exit_code STREQUAL "0" OR NOT good STREQUAL "jat7.in;zum4.in")
    problem("testcheck *.in ended with ${exit_code}: ${output}")
  endif()
  set(case "testcheck *.in")

else()
  message(FATAL_ERROR "unknown KIND ${KIND}")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${case}:\n  ${text}")
endif()
message(STATUS "${case}: as expected")
