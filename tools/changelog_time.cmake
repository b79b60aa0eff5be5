# The time of a Debian changelog's latest entry, which every file of the package carries.
# dpkg-parsechangelog -STimestamp gives the same, but it comes with dpkg-dev, which packaging
# the static programs does not otherwise need.

# debian_date_seconds(DATE VAR): a date of the form "Thu, 24 Dec 2026 11:00:00 +0000" from
# 1970 on, as seconds since 1970-01-01 00:00 UTC in VAR; empty when DATE has another form.
function(debian_date_seconds date var)
  set(${var} "" PARENT_SCOPE)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(two "([0-9][0-9])")
  string(CONCAT pattern "^[A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
         "${two}:${two}:${two} ([-+])${two}${two}$")
  if(NOT date MATCHES "${pattern}")
    return()
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  list(FIND month_names ${CMAKE_MATCH_2} month)
  math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60")
  if(CMAKE_MATCH_7 STREQUAL "-")
    math(EXPR offset "-${offset}")
  endif()
  if(month LESS 0 OR year LESS 1970)
    return()
  endif()
  # Years counted from March, so that the leap day ends a year and the days before a month
  # are (153 * months since March + 2) / 5.
  if(month LESS 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 10")
  else()
    math(EXPR month "${month} - 2")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
                  + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR seconds "${days} * 86400 + ${seconds} - ${offset}")
  set(${var} ${seconds} PARENT_SCOPE)
endfunction()

# changelog_time(FILE VAR): the time of the latest entry of the changelog FILE, from its
# trailer line " -- NAME <ADDRESS>  DATE", in VAR; empty when it has none.
function(changelog_time file var)
  file(STRINGS "${file}" trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(date "")
  if(trailer MATCHES ">  (.*)$")
    set(date "${CMAKE_MATCH_1}")
  endif()
  debian_date_seconds("${date}" seconds)
  set(${var} "${seconds}" PARENT_SCOPE)
endfunction()
