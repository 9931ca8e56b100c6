# The terminal probe: draws a screen through the platform and shows the BIOS
# codes of the keys it gets (used by the terminal's end-to-end tests).
add_executable(terminal_probe ${CMAKE_CURRENT_LIST_DIR}/terminal_probe.cpp)
target_link_libraries(terminal_probe PRIVATE wavepick_all)
