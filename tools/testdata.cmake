# Writes the whole test set and proves it: runs each program for each of its test numbers with
# OUT_DIR as the current directory, then checks every file against the manifest of SHA-256 sums
# and names each file that differs, with its size and where its first difference lies.
#
#   cmake -DOUT_DIR=<folder> [-DPROGRAM_DIR=<folder of jatbuild, zumbuild, vosbuild>]
#         [-DPROGRAM_SUFFIX=.exe] [-DREFERENCE_DIR=<folder>] [-DTESTCHECK=<testcheck>]
#         [-DCHECK_BLOCKS=ON] [-DEMULATOR=<command;args>] [-DTESTVIEW=<testview>]
#         -P testdata.cmake
#
# Without PROGRAM_DIR the files already in OUT_DIR are checked. A file of REFERENCE_DIR that
# matches the manifest gives the exact offset of a difference; without one, the block table
# beside the manifest narrows it down to one block. TESTCHECK is run over the folder at the end.
# CHECK_BLOCKS also proves the block table against the files, once they all match. EMULATOR
# goes before each program and testcheck, as wine does for the programs of a Windows build.
# Once the files all match, TESTVIEW draws them into OUT_DIR/view/ with their page (TESTVIEW
# set but empty says that the pictures are skipped).
#
#   cmake -DOUT_DIR=<folder> -DWRITE_BLOCKS=ON -P testdata.cmake
#
# writes the block table anew from the files of the folder, and only when all of them match the
# manifest.
cmake_minimum_required(VERSION 3.20)

if(NOT OUT_DIR)
  message(FATAL_ERROR "OUT_DIR is not set")
endif()
# The programs run in OUT_DIR, so every path is made absolute first.
foreach(variable OUT_DIR PROGRAM_DIR REFERENCE_DIR TESTCHECK)
  if(${variable})
    get_filename_component(${variable} "${${variable}}" ABSOLUTE)
  endif()
endforeach()
if(NOT MANIFEST)
  cmake_path(SET MANIFEST NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../tests/testdata.sha256")
endif()
if(NOT BLOCKS)
  cmake_path(SET BLOCKS NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../tests/testdata.blocks")
endif()

# Each file of the table is cut into at most this many blocks of a power of two bytes, no
# fewer than the smallest block.
set(most_blocks 64)
set(smallest_block 512)

# ---- The manifest and the block table -------------------------------------------------------

file(STRINGS "${MANIFEST}" manifest_lines)
set(names "")
set(codes "")
foreach(line IN LISTS manifest_lines)
  if(NOT line MATCHES "^([0-9a-f]+) [ *](((jat|zum|vos)([0-9]+))\\.in)$")
    message(FATAL_ERROR "${MANIFEST}: not a line of a test file's sum: ${line}")
  endif()
  set(name "${CMAKE_MATCH_2}")
  list(APPEND names "${name}")
  set(hash_${name} "${CMAKE_MATCH_1}")
  if(NOT CMAKE_MATCH_4 IN_LIST codes)
    list(APPEND codes ${CMAKE_MATCH_4})
  endif()
  list(APPEND tests_${CMAKE_MATCH_4} "${CMAKE_MATCH_5}")
endforeach()
list(LENGTH names expected_count)

if(EXISTS "${BLOCKS}")
  file(STRINGS "${BLOCKS}" block_lines REGEX "^[^#]")
  foreach(line IN LISTS block_lines)
    string(REPLACE " " ";" fields "${line}")
    list(POP_FRONT fields name size block_size)
    set(size_${name} "${size}")
    set(block_size_${name} "${block_size}")
    set(blocks_${name} "${fields}")
  endforeach()
endif()

# The short hash of length bytes of path from offset on: SHA-256 of the bytes as hex text.
function(block_hash path offset length out)
  file(READ "${path}" bytes OFFSET ${offset} LIMIT ${length} HEX)
  string(SHA256 hash "${bytes}")
  string(SUBSTRING "${hash}" 0 8 hash)
  set(${out} "${hash}" PARENT_SCOPE)
endfunction()

# The block size for a file of size bytes, and its block hashes.
function(blocks_of path size out_block_size out_hashes)
  set(block_size ${smallest_block})
  math(EXPR most_bytes "${block_size} * ${most_blocks}")
  while(size GREATER most_bytes)
    math(EXPR block_size "${block_size} * 2")
    math(EXPR most_bytes "${block_size} * ${most_blocks}")
  endwhile()
  set(hashes "")
  set(offset 0)
  while(offset LESS size)
    block_hash("${path}" ${offset} ${block_size} hash)
    list(APPEND hashes ${hash})
    math(EXPR offset "${offset} + ${block_size}")
  endwhile()
  set(${out_block_size} ${block_size} PARENT_SCOPE)
  set(${out_hashes} "${hashes}" PARENT_SCOPE)
endfunction()

# ---- Finding the first difference -----------------------------------------------------------

# The offset of the first byte in which two files differ; the length of the shorter one when it
# is the start of the other.
function(first_difference path other out)
  set(chunk 65536)
  set(offset 0)
  while(TRUE)
    file(READ "${path}" mine OFFSET ${offset} LIMIT ${chunk} HEX)
    file(READ "${other}" theirs OFFSET ${offset} LIMIT ${chunk} HEX)
    if(NOT mine STREQUAL theirs)
      break()
    endif()
    if(mine STREQUAL "")
      set(${out} "" PARENT_SCOPE)  # the same bytes
      return()
    endif()
    math(EXPR offset "${offset} + ${chunk}")
  endwhile()
  # Within the chunk: the first low bytes are the same, the first high ones are not, unless the
  # shorter text is the start of the longer.
  string(LENGTH "${mine}" mine_length)
  string(LENGTH "${theirs}" theirs_length)
  if(mine_length LESS theirs_length)
    math(EXPR high "${mine_length} / 2")
  else()
    math(EXPR high "${theirs_length} / 2")
  endif()
  math(EXPR hex_high "${high} * 2")
  string(SUBSTRING "${mine}" 0 ${hex_high} mine_start)
  string(SUBSTRING "${theirs}" 0 ${hex_high} theirs_start)
  if(mine_start STREQUAL theirs_start)
    math(EXPR found "${offset} + ${high}")
    set(${out} ${found} PARENT_SCOPE)
    return()
  endif()
  set(low 0)
  math(EXPR middle "(${low} + ${high}) / 2")
  while(middle GREATER low)
    math(EXPR hex_middle "${middle} * 2")
    string(SUBSTRING "${mine}" 0 ${hex_middle} mine_start)
    string(SUBSTRING "${theirs}" 0 ${hex_middle} theirs_start)
    if(mine_start STREQUAL theirs_start)
      set(low ${middle})
    else()
      set(high ${middle})
    endif()
    math(EXPR middle "(${low} + ${high}) / 2")
  endwhile()
  math(EXPR found "${offset} + ${low}")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Where the first difference of a wrong file lies, from the block table: "first difference at
# offset N" when that is known exactly, otherwise "... at an offset from A to B"; "" when the
# table lacks the file.
function(locate_by_blocks path name size out)
  if(NOT DEFINED block_size_${name})
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(block_size ${block_size_${name}})
  set(expected_size ${size_${name}})
  set(offset 0)
  foreach(expected_hash IN LISTS blocks_${name})
    math(EXPR length "${expected_size} - ${offset}")
    if(length GREATER block_size)
      set(length ${block_size})
    endif()
    block_hash("${path}" ${offset} ${length} hash)
    if(NOT hash STREQUAL expected_hash)
      # The file may end inside the block: the first difference is then no later than its end.
      math(EXPR last "${offset} + ${length} - 1")
      if(size LESS last)
        set(last ${size})
      endif()
      if(last EQUAL offset)
        set(${out} "first difference at offset ${offset}" PARENT_SCOPE)
      else()
        set(${out} "first difference at an offset from ${offset} to ${last}" PARENT_SCOPE)
      endif()
      return()
    endif()
    math(EXPR offset "${offset} + ${length}")
  endforeach()
  # Every expected byte is there: the file goes on past the expected end, or the table does not
  # belong to the manifest.
  if(size EQUAL expected_size)
    set(${out} "yet the block table finds no difference: it does not belong to the manifest"
        PARENT_SCOPE)
  else()
    set(${out} "first difference at offset ${expected_size}" PARENT_SCOPE)
  endif()
endfunction()

# ---- Writing the files ----------------------------------------------------------------------

set(failures "")
file(MAKE_DIRECTORY "${OUT_DIR}")
if(PROGRAM_DIR)
  # Only what the programs write goes: test files of earlier runs and a stale scratch file.
  file(GLOB stale RELATIVE "${OUT_DIR}" "${OUT_DIR}/*.in")
  list(FILTER stale INCLUDE REGEX "^(jat|zum|vos)[0-9]+\\.in$")
  list(TRANSFORM stale PREPEND "${OUT_DIR}/")
  file(REMOVE ${stale} "${OUT_DIR}/tmp.tmp")
  # The pictures of earlier files too; testview draws them anew at the end.
  file(REMOVE_RECURSE "${OUT_DIR}/view")
  foreach(code IN LISTS codes)
    set(program "${PROGRAM_DIR}/${code}build${PROGRAM_SUFFIX}")
    if(NOT EXISTS "${program}")
      list(APPEND failures "${program} does not exist")
      continue()
    endif()
    list(SORT tests_${code} COMPARE NATURAL)
    list(GET tests_${code} -1 highest)
    math(EXPR past_highest "${highest} + 1")
    # The numbers around the listed ones too, which must be refused: so the manifest lists
    # exactly the numbers that the program accepts.
    foreach(test RANGE 0 ${past_highest})
      execute_process(COMMAND ${EMULATOR} "${program}" ${test} WORKING_DIRECTORY "${OUT_DIR}"
                      RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
      string(STRIP "${output}" output)
      if(test IN_LIST tests_${code})
        if(NOT exit_code STREQUAL "0" OR NOT output STREQUAL "")
          list(APPEND failures "${code}build ${test} ended with ${exit_code}: ${output}")
        endif()
      elseif(NOT exit_code STREQUAL "2")
        string(CONCAT text "${code}build ${test} ended with ${exit_code}, not 2: the manifest "
               "has no ${code}${test}.in")
        list(APPEND failures "${text}")
      endif()
    endforeach()
  endforeach()
  file(GLOB left RELATIVE "${OUT_DIR}" "${OUT_DIR}/*")
  foreach(name IN LISTS left)
    if(NOT name IN_LIST names)
      list(APPEND failures "${name} in ${OUT_DIR} is not a file of the manifest")
    endif()
  endforeach()
endif()

# ---- Checking them --------------------------------------------------------------------------

set(present 0)
set(matching 0)
foreach(name IN LISTS names)
  set(path "${OUT_DIR}/${name}")
  if(NOT EXISTS "${path}")
    list(APPEND failures "${name} is missing")
    continue()
  endif()
  math(EXPR present "${present} + 1")
  file(SIZE "${path}" size)
  file(SHA256 "${path}" hash)
  if(hash STREQUAL "${hash_${name}}")
    math(EXPR matching "${matching} + 1")
    if(DEFINED size_${name} AND NOT size EQUAL size_${name})
      list(APPEND failures "${name} matches the manifest, but the block table is out of date")
    endif()
    continue()
  endif()
  set(where "")
  set(reference "${REFERENCE_DIR}/${name}")
  if(REFERENCE_DIR AND EXISTS "${reference}")
    file(SHA256 "${reference}" reference_hash)
    if(reference_hash STREQUAL "${hash_${name}}")
      first_difference("${path}" "${reference}" offset)
      set(where "first difference at offset ${offset}")
    endif()
  endif()
  if(where STREQUAL "")
    locate_by_blocks("${path}" ${name} ${size} where)
  endif()
  set(text "${name} differs: ${size} bytes")
  if(DEFINED size_${name})
    string(APPEND text ", ${size_${name}} expected")
  endif()
  if(NOT where STREQUAL "")
    string(APPEND text ", ${where}")
  endif()
  list(APPEND failures "${text}")
endforeach()

if(WRITE_BLOCKS)
  if(NOT matching EQUAL expected_count)
    message(FATAL_ERROR "only ${matching} of ${expected_count} files match the manifest: the "
                        "block table is written from good files only")
  endif()
  string(CONCAT table
         "# The sizes of the test files of testdata.sha256, and block hashes that tell where a\n"
         "# wrong file first differs: name, size in bytes, block size, then for each block the\n"
         "# first 8 digits of the SHA-256 of its bytes written as lower-case hexadecimal text.\n"
         "# Written by tools/testdata.cmake with -DWRITE_BLOCKS=ON from files that match.\n")
  foreach(name IN LISTS names)
    file(SIZE "${OUT_DIR}/${name}" size)
    blocks_of("${OUT_DIR}/${name}" ${size} block_size hashes)
    list(JOIN hashes " " hashes)
    string(APPEND table "${name} ${size} ${block_size} ${hashes}\n")
  endforeach()
  file(WRITE "${BLOCKS}" "${table}")
  message(NOTICE "block table written to ${BLOCKS}")
  return()
endif()

if(CHECK_BLOCKS AND matching EQUAL expected_count)
  foreach(name IN LISTS names)
    file(SIZE "${OUT_DIR}/${name}" size)
    blocks_of("${OUT_DIR}/${name}" ${size} block_size hashes)
    if(NOT block_size STREQUAL "${block_size_${name}}" OR NOT hashes STREQUAL "${blocks_${name}}")
      list(APPEND failures "the block table is wrong for ${name}")
    endif()
  endforeach()
endif()

foreach(failure IN LISTS failures)
  message(NOTICE "${failure}")
endforeach()

# testcheck over the whole folder, as testcheck OUT_DIR/* would be.
file(GLOB written RELATIVE "${OUT_DIR}" "${OUT_DIR}/*")
list(REMOVE_ITEM written view)
if(TESTCHECK AND written)
  list(SORT written COMPARE NATURAL)
  execute_process(COMMAND ${EMULATOR} "${TESTCHECK}" ${written} WORKING_DIRECTORY "${OUT_DIR}"
                  RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(STRIP "${output}" output)
  message(NOTICE "${output}")
  if(NOT exit_code STREQUAL "0")
    message(NOTICE "testcheck ended with ${exit_code}")
    list(APPEND failures "testcheck")
  endif()
endif()

if(PROGRAM_DIR)
  message(NOTICE "${present} files written, ${matching} match")
else()
  message(NOTICE "${present} files checked, ${matching} match")
endif()
if(failures OR NOT matching EQUAL expected_count)
  message(FATAL_ERROR "the test files are not the ones of the manifest")
endif()

# The pictures and their page, as the last line says.
if(TESTVIEW)
  set(drawn ${names})
  list(SORT drawn COMPARE NATURAL)
  execute_process(COMMAND "${TESTVIEW}" --out view ${drawn} WORKING_DIRECTORY "${OUT_DIR}"
                  RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT exit_code STREQUAL "0")
    message(NOTICE "${output}")
    message(FATAL_ERROR "testview ended with ${exit_code}")
  endif()
  message(NOTICE "pictures of the test set: ${OUT_DIR}/view/index.html")
elseif(DEFINED TESTVIEW)
  message(NOTICE "pictures skipped: testview needs libpng, which this build did not find "
                 "(apt-get install libpng-dev, then configure and build again)")
endif()
