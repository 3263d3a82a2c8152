# Makes the locales the text tests switch to (see textedge.h) under DIR, once
# per build directory: each is written under a scratch name and renamed into
# place, so a test never finds one half written.  A host without localedef,
# or without the locale sources, gets none, and the tests that need them make
# them themselves or skip with the reason; this step never fails.
#   cmake -DDIR=<dir> -P make_locales.cmake
foreach(row "zh_CN|GBK|zh_CN.GBK" "en_US|ISO-8859-1|en_US.ISO-8859-1")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 source)
  list(GET fields 1 charmap)
  list(GET fields 2 name)
  if(EXISTS "${DIR}/${name}/LC_CTYPE")
    continue()
  endif()
  set(scratch "${DIR}/.making-${name}")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${DIR}")
  # Exit status 1 only warns; what counts is whether the files are there.
  execute_process(COMMAND localedef -i ${source} -f ${charmap} "${scratch}"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(EXISTS "${scratch}/LC_CTYPE")
    file(RENAME "${scratch}" "${DIR}/${name}")
  else()
    message(STATUS "localedef could not make ${name} (${rc})")
    file(REMOVE_RECURSE "${scratch}")
  endif()
endforeach()
