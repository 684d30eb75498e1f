# Test harness: GoogleTest through CTest in every build.
#
# The native build links the machine's GoogleTest; the Windows builds compile
# Debian's GoogleTest sources with the cross compiler. Windows test programs run
# under Wine through the cross-compiling emulator (tools/wine-run), with a
# private Wine prefix inside the build tree: a copy of wineprefix-base, which
# no test runs in, so the copies the window suites take of it are clean.
#
# Test folders under tests/ are picked up by tests/CMakeLists.txt; a test folder's
# CMakeLists.txt declares its suites with velmaris_add_gtest and adds no
# subdirectories of its own.

option(VELMARIS_SKIP_SINGLE_THREADED "Leave out the suites marked SINGLE_THREADED" OFF)

# The build tree's view of the fixtures it uses (see velmaris_add_fixture).
set(VELMARIS_TEST_DATA_DIR ${PROJECT_BINARY_DIR}/test-data)
set(VELMARIS_TEST_ENV
  "TZ=UTC"
  "VELMARIS_WINDOWS_IMAGES=${PROJECT_SOURCE_DIR}/tests/fixtures/windows"
  "VELMARIS_TEST_DATA=${VELMARIS_TEST_DATA_DIR}"
  "VELMARIS_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

if(CMAKE_CROSSCOMPILING)
  set(VELMARIS_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows builds")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMARIS_GTEST_SRC} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_library(velmaris_gtest INTERFACE)
  target_link_libraries(velmaris_gtest INTERFACE velmaris_test_main gtest gmock)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${PROJECT_SOURCE_DIR}/tools/wine-run;${PROJECT_BINARY_DIR}/wineprefix;--copy-of;${PROJECT_BINARY_DIR}/wineprefix-base")
else()
  find_package(GTest REQUIRED)
  add_library(velmaris_gtest INTERFACE)
  target_link_libraries(velmaris_gtest INTERFACE velmaris_test_main GTest::gtest GTest::gmock)
endif()

# The entry point of every suite (tests/support/TestMain.cpp), compiled once:
# unbuffered output, and a word on the test in which a program ended early.
add_library(velmaris_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
if(CMAKE_CROSSCOMPILING)
  target_link_libraries(velmaris_test_main PRIVATE velmaris_options gtest)
else()
  target_link_libraries(velmaris_test_main PRIVATE velmaris_options GTest::gtest)
endif()

# The thread guard of the native suites (see velmaris_add_gtest), compiled once
# for all of them; each suite adds the filter it names.
if(NOT CMAKE_CROSSCOMPILING AND NOT VELMARIS_SANITIZE MATCHES "thread")
  add_library(velmaris_thread_guard OBJECT ${PROJECT_SOURCE_DIR}/tests/support/ThreadGuard.cpp)
  target_link_libraries(velmaris_thread_guard PRIVATE velmaris_options velmaris_gtest)
  target_compile_options(velmaris_thread_guard PRIVATE -O0)
endif()

# velmaris_test_code(<target>)
#   Test code itself is compiled without optimisation: it is most of what the
#   builds compile and gains nothing from it, while the code under test keeps
#   the preset's optimisation (and the sanitizers see it as it ships).
#   The undefined-behaviour checks, too, are left to the code under test: they
#   check the operations of the code compiled with them, and in test code they
#   cost a third of its compile time. AddressSanitizer stays, so a test's own
#   stack buffers handed to the code under test keep their guard zones.
#   The sources of one test target are also compiled as one unit: most of a
#   test file's compile time goes to the GoogleTest headers, which a suite then
#   parses once instead of once per file.
function(velmaris_test_code target)
  target_compile_options(${target} PRIVATE -O0)
  if(VELMARIS_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# velmaris_test_helpers(<target>)
#   A library of helpers that many suites share keeps the preset's
#   optimisation: its loops run over whole disk images (hashes, comparisons),
#   where unoptimised code spends most of a suite's time.
function(velmaris_test_helpers target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# velmaris_gui_command(<out-var> <prefix-name> <screen>)
#   The command that runs a Windows program on a virtual display of `screen`
#   (WIDTHxHEIGHTxDEPTH) in the Wine prefix `prefix-name`, a fresh copy of the
#   base prefix for each run.
function(velmaris_gui_command out prefixName screen)
  set(${out} ${PROJECT_SOURCE_DIR}/tools/with-display ${screen}
      ${PROJECT_SOURCE_DIR}/tools/wine-run ${PROJECT_BINARY_DIR}/wineprefixes/${prefixName}
      --from ${PROJECT_BINARY_DIR}/wineprefix-base PARENT_SCOPE)
endfunction()

# velmaris_add_gtest(<name> [GUI] [SINGLE_THREADED] [THREADED_TESTS filter] SOURCES ...
#                    [LIBS ...] [LABELS ...] [FIXTURES ...] [WINE_DRIVES ...] [WINE_LINKS ...])
#   Builds one GoogleTest suite. Natively each GoogleTest test suite (and each
#   case of a parameterised test) becomes a CTest test; under Wine the whole
#   suite is one CTest test (one Wine start per suite).
#   FIXTURES names CTest fixtures (see velmaris_add_fixture) the suite needs.
#   GUI runs a Windows suite on a virtual display of its own, in a Wine prefix
#   of its own (a fresh copy of the base one), so window suites run side by side
#   without sharing a desktop, a focus or a wine server.
#   WINE_DRIVES (Windows builds) gives the suite a prefix of its own, made
#   afresh from the base one for each run, with these drive links
#   (tools/wine-run --drive), and WINE_LINKS the links made in it after them
#   (tools/wine-run --link); other builds ignore both.
#   SINGLE_THREADED marks a suite whose tests, and the code they drive, start no
#   thread: ThreadSanitizer has nothing to find there, so the ThreadSanitizer
#   build (VELMARIS_SKIP_SINGLE_THREADED) leaves it out.
#   THREADED_TESTS is a GoogleTest filter naming the tests of a suite that start
#   threads, when only some do: the ThreadSanitizer build runs just those.
function(velmaris_add_gtest name)
  cmake_parse_arguments(T "GUI;SINGLE_THREADED" "THREADED_TESTS" "SOURCES;LIBS;LABELS;FIXTURES;WINE_DRIVES;WINE_LINKS" ${ARGN})
  if(T_SINGLE_THREADED AND VELMARIS_SKIP_SINGLE_THREADED)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velmaris_options velmaris_gtest ${T_LIBS})
  velmaris_test_code(${name})
  # Natively, outside the ThreadSanitizer build, a suite that names the tests
  # that start threads (SINGLE_THREADED: none) is held to it: any other test
  # that starts one ends the suite with its name (tests/support/ThreadGuard.cpp).
  if(TARGET velmaris_thread_guard AND (T_SINGLE_THREADED OR T_THREADED_TESTS))
    set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}_threaded_tests.cpp")
    file(CONFIGURE OUTPUT "${listed}" CONTENT
      "extern const char* const kThreadedTests;\nconst char* const kThreadedTests = \"${T_THREADED_TESTS}\";\n")
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:velmaris_thread_guard> "${listed}")
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    if(T_GUI)
      velmaris_gui_command(command ${name} 1280x1024x24)
      add_test(NAME ${name} COMMAND ${command} $<TARGET_FILE:${name}>)
    elseif(T_WINE_DRIVES)
      set(wine_args --from ${PROJECT_BINARY_DIR}/wineprefix-base)
      foreach(drive IN LISTS T_WINE_DRIVES)
        list(APPEND wine_args --drive ${drive})
      endforeach()
      foreach(link IN LISTS T_WINE_LINKS)
        list(APPEND wine_args --link ${link})
      endforeach()
      add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-run ${PROJECT_BINARY_DIR}/wineprefixes/${name}
               ${wine_args} $<TARGET_FILE:${name}>)
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VELMARIS_TEST_ENV}" TIMEOUT 600)
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(T_FIXTURES)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
  else()
    # The tests are listed when CTest runs (cmake/VelmarisGtestGroups.cmake),
    # one CTest test for each GoogleTest test suite and each case of a
    # parameterised test: a start of a sanitizer-built program costs about
    # a third of a processor-second, more than most of its tests.
    set(filter)
    if(T_THREADED_TESTS AND VELMARIS_SKIP_SINGLE_THREADED)
      set(filter "FILTER [==[${T_THREADED_TESTS}]==]")
    endif()
    set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
    set(text "if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${listed}]==] OR
     NOT [==[${listed}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR
     NOT [==[${listed}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include([==[${PROJECT_SOURCE_DIR}/cmake/VelmarisGtestGroups.cmake]==])
    velmaris_gtest_groups(EXECUTABLE [==[$<TARGET_FILE:${name}>]==] WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      CTEST_FILE [==[${listed}]==] TEST_LIST ${name}_TESTS ${filter})
  endif()
  include([==[${listed}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${VELMARIS_TEST_ENV}]==])
")
    if(T_LABELS)
      string(APPEND text "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${T_LABELS}]==])\n")
    endif()
    if(T_FIXTURES)
      string(APPEND text "  set_tests_properties(\${${name}_TESTS} PROPERTIES FIXTURES_REQUIRED [==[${T_FIXTURES}]==])\n")
    endif()
    string(APPEND text "endif()\n")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(GENERATE OUTPUT "${script}" CONTENT "${text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# velmaris_add_fixture(<name> COMMAND ...)
#   A native command (typically a script in tests/fixtures/) that ctest runs
#   before the suites that name <name> in FIXTURES. It writes its folders and
#   files into $VELMARIS_TEST_DATA; tools/run-fixture makes them once per
#   checkout for the trees whose fixture inputs match (build/fixtures, never
#   changed once made) and links them into this tree's own view
#   (VELMARIS_TEST_DATA_DIR), so the tests of two trees run side by side.
#   Suites never write into it: they copy an image to a temporary folder first.
function(velmaris_add_fixture name)
  cmake_parse_arguments(F "" "" "COMMAND" ${ARGN})
  add_test(NAME fixture.${name} COMMAND ${PROJECT_SOURCE_DIR}/tools/run-fixture ${name} ${F_COMMAND})
  set_tests_properties(fixture.${name} PROPERTIES
    FIXTURES_SETUP ${name} ENVIRONMENT "${VELMARIS_TEST_ENV}" TIMEOUT 900)
endfunction()
