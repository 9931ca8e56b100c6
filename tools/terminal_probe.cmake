# The terminal probe: draws a screen through the platform and shows the BIOS
# codes of the keys it gets (used by the terminal's end-to-end tests).
add_executable(terminal_probe ${CMAKE_CURRENT_LIST_DIR}/terminal_probe.cpp)
target_link_libraries(terminal_probe PRIVATE wavepick_all)

# The terminal's end-to-end tests run the probe: build it with them. The
# test targets are made after this file, hence the deferred call.
function(wavepick_probe_for_tests)
  if(TARGET platform_tests)
    add_dependencies(platform_tests terminal_probe)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL wavepick_probe_for_tests)
