# The demo modules test reads what the build writes into build/demo.
if(TARGET demo AND TARGET modules_tests)
  add_dependencies(modules_tests demo)
endif()

# The fuzz target of load_module, built with clang's libFuzzer by
# scripts/fuzz.sh (which also instruments the libraries for coverage).
if(WAVEPICK_FUZZ)
  add_executable(load_module_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/load_module_fuzz.cpp)
  target_compile_options(load_module_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(load_module_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(load_module_fuzz PRIVATE wavepick_fixtures)
  add_executable(fuzz_seed_corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz/seed_corpus.cpp)
  target_link_libraries(fuzz_seed_corpus PRIVATE wavepick_fixtures)
endif()
