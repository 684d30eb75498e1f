# libFuzzer targets (clang, "fuzz" preset). Each target is also a CTest test
# that runs the fuzzer briefly from its seed corpus.
set(VELMARIS_FUZZ_SECONDS 15 CACHE STRING "How long CTest runs each fuzzer")

# Every fuzzer, and only what they link: the fuzz build needs nothing else.
add_custom_target(velmaris_fuzzers)

# velmaris_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir])
function(velmaris_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  add_dependencies(velmaris_fuzzers ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE velmaris_options ${F_LIBS})
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus")
  set(args -max_total_time=${VELMARIS_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${work})
  if(F_CORPUS)
    list(APPEND args ${F_CORPUS})
  endif()
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name} COMMAND ${name} ${args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
