# Checks that the manual and the changelog match the build they ship with:
#
#   cmake -DVERSION=<project version> -DSOURCE=<source dir> -P check_docs.cmake
#
# - the manual's title line names the version, and the newest entry of
#   CHANGELOG.md is that version;
# - the manual names the product description file and its two sections as
#   the catalog does (messages 100 to 102);
# - the manual lists every outcome message of the catalog (401 to 499) under
#   its number, with the text the tool prints; a "%s" in the catalog text
#   stands for any text in the manual;
# - the library's message numbers are one list: every name in
#   runtime/tqmsgnum.h has a text in the library's catalog runtime/tqlib.msg,
#   under the same number, and every number of that catalog has a name.
# Any mismatch is reported and fails.

set(_failures 0)
macro(_fail text)
  message(SEND_ERROR "${text}")
  math(EXPR _failures "${_failures} + 1")
endmacro()

file(READ "${SOURCE}/man/zqbrd26.1" _manual)
file(READ "${SOURCE}/CHANGELOG.md" _changelog)
file(STRINGS "${SOURCE}/branding/zqbrd26.msg" _catalog REGEX "^[0-9]+ ")

# The manual as a reader sees its text: font changes, zero-width marks and
# the common character escapes taken out.
set(_text "\n${_manual}")
string(REGEX REPLACE "\\\\f[BIRP]" "" _text "${_text}")
string(REPLACE "\\&" "" _text "${_text}")
string(REPLACE "\\-" "-" _text "${_text}")
string(REPLACE "\\(dq" "\"" _text "${_text}")
string(REPLACE "\\(aq" "'" _text "${_text}")
string(REPLACE "\\e" "\\" _text "${_text}")

if(NOT _manual MATCHES "^\\.TH ZQBRD26 1 \"[^\"]*\" \"zqbrd26 ([^\"]*)\"")
  _fail("man/zqbrd26.1: no title line .TH ZQBRD26 1 \"date\" \"zqbrd26 VERSION\"")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  _fail("man/zqbrd26.1 is for version ${CMAKE_MATCH_1}, the build is ${VERSION}")
endif()

if(NOT _changelog MATCHES "\n## \\[([0-9][^]]*)\\]")
  _fail("CHANGELOG.md: no entry headed ## [VERSION]")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  _fail("CHANGELOG.md: the newest entry is ${CMAKE_MATCH_1}, the build is ${VERSION}")
endif()

foreach(_line IN LISTS _catalog)
  string(REGEX MATCH "^([0-9]+) (.*)$" _ "${_line}")
  set(_number ${CMAKE_MATCH_1})
  set(_message "${CMAKE_MATCH_2}")
  if(_number EQUAL 100)
    string(FIND "${_text}" "${_message}" _at)
    if(_at EQUAL -1)
      _fail("man/zqbrd26.1 never names the product description file ${_message}")
    endif()
  elseif(_number EQUAL 101 OR _number EQUAL 102)
    string(FIND "${_text}" "[${_message}]" _at)
    if(_at EQUAL -1)
      _fail("man/zqbrd26.1 never shows the section [${_message}]")
    endif()
  elseif(_number GREATER 400 AND _number LESS 500)
    string(FIND "${_text}" "message ${_number}" _at)
    if(_at EQUAL -1)
      _fail("man/zqbrd26.1 does not list outcome message ${_number}")
    endif()
    # The catalog text as a pattern: regex characters escaped, its "\n" a
    # line break, its "%s" any text on one line.
    string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" _pattern "${_message}")
    string(REPLACE "\\\\n" "\n" _pattern "${_pattern}")
    string(REPLACE "%s" "[^\n]+" _pattern "${_pattern}")
    if(NOT _text MATCHES "\n${_pattern}")
      _fail("man/zqbrd26.1 does not give the text of message ${_number}: ${_message}")
    endif()
  endif()
endforeach()

# The library's catalog as number -> text (each text non-blank), then every
# name of the list checked against it and every catalog number against the
# names.
file(STRINGS "${SOURCE}/runtime/tqlib.msg" _library REGEX "^[0-9]+ ")
file(STRINGS "${SOURCE}/runtime/tqmsgnum.h" _named REGEX "^ *[A-Z][A-Z0-9_]* = [0-9]+")
set(_texted "")
foreach(_line IN LISTS _library)
  string(REGEX MATCH "^([0-9]+) (.*)$" _ "${_line}")
  string(STRIP "${CMAKE_MATCH_2}" _message)
  if(_message STREQUAL "")
    _fail("runtime/tqlib.msg: message ${CMAKE_MATCH_1} has no text")
  else()
    list(APPEND _texted ${CMAKE_MATCH_1})
  endif()
endforeach()
set(_names "")
foreach(_line IN LISTS _named)
  string(REGEX MATCH "^ *([A-Z][A-Z0-9_]*) = ([0-9]+)" _ "${_line}")
  list(APPEND _names ${CMAKE_MATCH_2})
  list(FIND _texted ${CMAKE_MATCH_2} _at)
  if(_at EQUAL -1)
    _fail("runtime/tqmsgnum.h names ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2}, which has no text in runtime/tqlib.msg")
  endif()
endforeach()
if(_names STREQUAL "")
  _fail("runtime/tqmsgnum.h names no message numbers")
endif()
foreach(_number IN LISTS _texted)
  list(FIND _names ${_number} _at)
  if(_at EQUAL -1)
    _fail("runtime/tqlib.msg has message ${_number}, which runtime/tqmsgnum.h does not name")
  endif()
endforeach()

if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} mismatch(es) between the manual, the changelog and the build")
endif()
message(STATUS "manual and changelog match version ${VERSION} and the catalog; the library's message numbers match its catalog")
