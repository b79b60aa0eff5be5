# changelog_time and debian_date_seconds: dates at the edges of months, leap years and
# offsets against the seconds that date -d gives, dates of another form refused, and the
# changelog of the package against dpkg-parsechangelog where it is installed.
# Run with -DCHANGELOG=<tools/changelog> -DWORK_DIR=<scratch folder>.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/changelog_time.cmake)

# date, seconds since 1970 (empty: refused)
set(cases
    "Thu, 01 Jan 1970 00:00:00 +0000|0"
    "Sat, 28 Feb 2026 23:59:59 +0000|1772323199"
    "Sun, 01 Mar 2026 00:00:00 +0000|1772323200"
    "Sat, 29 Feb 2020 09:08:07 -0800|1582996087"
    "Sun, 31 Dec 2000 10:00:00 +0200|978249600"
    "Mon, 01 Jan 2001 00:30:00 +0100|978305400"
    "Mon, 01 Mar 2100 00:00:00 +0000|4107542400"
    "Sun, 9 Sep 2001 08:09:09 +0900|999990549"
    "Tue, 19 Jan 2038 03:14:08 +0000|2147483648"
    "Wed, 31 Dec 1969 23:59:59 +0000|"
    "Thu, 24 Dez 2026 11:00:00 +0000|"
    "24 Dec 2026 11:00:00 +0000|"
    "Thu, 24 Dec 2026 11:00 +0000|"
    "Thu, 24 Dec 2026 11:00:00 UTC|")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 date)
  list(LENGTH fields count)
  set(expected "")
  if(count EQUAL 2)
    list(GET fields 1 expected)
  endif()
  debian_date_seconds("${date}" seconds)
  if(NOT seconds STREQUAL expected)
    string(APPEND failures "\n  ${date}: [${seconds}], not [${expected}]")
  endif()
endforeach()

# The date is taken from the first trailer line, the latest entry's, and nowhere else.
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/changelog" "pkg (2.0) unstable; urgency=medium

  * An entry that mentions  Thu, 01 Jan 1970 00:00:00 +0000 in its text.

 -- A Maintainer <a@example.org>  Sun, 01 Mar 2026 00:00:00 +0000

pkg (1.0) unstable; urgency=medium

  * The first.

 -- A Maintainer <a@example.org>  Sat, 28 Feb 2026 23:59:59 +0000
")
changelog_time("${WORK_DIR}/changelog" seconds)
if(NOT seconds STREQUAL "1772323200")
  string(APPEND failures "\n  the latest of two entries: [${seconds}], not [1772323200]")
endif()
file(WRITE "${WORK_DIR}/changelog" "pkg (1.0) unstable; urgency=medium\n\n  * No trailer.\n")
changelog_time("${WORK_DIR}/changelog" seconds)
if(NOT seconds STREQUAL "")
  string(APPEND failures "\n  a changelog without a trailer: [${seconds}], not empty")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")

changelog_time("${CHANGELOG}" seconds)
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog)
if(DPKG_PARSECHANGELOG)
  execute_process(COMMAND "${DPKG_PARSECHANGELOG}" -l "${CHANGELOG}" -STimestamp
                  OUTPUT_VARIABLE expected OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT seconds STREQUAL expected)
    string(APPEND failures "\n  ${CHANGELOG}: [${seconds}], dpkg-parsechangelog [${expected}]")
  endif()
elseif(seconds STREQUAL "")
  string(APPEND failures "\n  ${CHANGELOG}: no date")
endif()

if(failures)
  message(FATAL_ERROR "changelog times:${failures}")
endif()
message(STATUS "changelog times as date -d and dpkg-parsechangelog give them")
