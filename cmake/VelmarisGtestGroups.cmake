# Run by CTest before the tests of a native suite (see velmaris_add_gtest): lists
# the suite's tests and writes one CTest test for each GoogleTest test suite
# (the tests of one fixture or group, run by one start of the program), and
# one for each case of a parameterised test (the sweeps over many cases,
# which are run apart so that CTest can spread them over the processors).
# Every test of the program runs, exactly as listed, and each CTest test
# names its tests in a filter of their full names.
#
# The file written sets <list> to the names of the CTest tests, for the
# properties the suite gives them all.
#
#   velmaris_gtest_groups(EXECUTABLE <program> WORKING_DIR <dir> CTEST_FILE <out>
#                         TEST_LIST <list> [FILTER <gtest filter>])
function(velmaris_gtest_groups)
  cmake_parse_arguments(G "" "EXECUTABLE;WORKING_DIR;CTEST_FILE;TEST_LIST;FILTER" "" ${ARGN})
  set(filter)
  if(G_FILTER)
    set(filter "--gtest_filter=${G_FILTER}")
  endif()
  execute_process(COMMAND "${G_EXECUTABLE}" --gtest_list_tests ${filter}
    WORKING_DIRECTORY "${G_WORKING_DIR}" TIMEOUT 60
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${G_EXECUTABLE} (${result}):\n${listing}")
  endif()

  # One line per suite ("Suite." or "Prefix/Suite.", perhaps with a comment
  # after '#') and per test (indented, perhaps "Test/Case  # GetParam() = ...").
  # The comments may hold any text: only what comes before them is kept.
  string(REGEX REPLACE "[;\\[\\]]" "_" listing "${listing}")
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(suite)
  set(groups)
  foreach(line IN LISTS lines)
    if(line MATCHES "gtest_main")
      continue()
    endif()
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^  +(.+)$")
      string(STRIP "${CMAKE_MATCH_1}" test)
      set(full "${suite}.${test}")
      if(test MATCHES "/")
        set(group "${full}")
      else()
        set(group "${suite}.*")
      endif()
      string(MD5 key "${group}")
      if(NOT DEFINED members_${key})
        list(APPEND groups "${group}")
        set(members_${key})
      endif()
      list(APPEND members_${key} "${full}")
    elseif(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script)
  set(names)
  foreach(group IN LISTS groups)
    string(MD5 key "${group}")
    list(JOIN members_${key} ":" tests)
    string(APPEND script
      "add_test([==[${group}]==] [==[${G_EXECUTABLE}]==] [==[--gtest_filter=${tests}]==])\n"
      "set_tests_properties([==[${group}]==] PROPERTIES WORKING_DIRECTORY [==[${G_WORKING_DIR}]==])\n")
    string(APPEND names " [==[${group}]==]")
  endforeach()
  string(APPEND script "set(${G_TEST_LIST}${names})\n")
  file(WRITE "${G_CTEST_FILE}" "${script}")
endfunction()
