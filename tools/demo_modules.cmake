# The demo-module generator, run by every build: one small module of each
# format in ${CMAKE_BINARY_DIR}/demo.
add_executable(demo_modules ${CMAKE_CURRENT_LIST_DIR}/demo_modules.cpp
                            ${CMAKE_SOURCE_DIR}/tests/fixtures/module_writers.cpp)
target_include_directories(demo_modules PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(demo_modules PRIVATE wavepick_all)
# The stamp stays outside the folder, so the file selector does not list it.
set(demo_stamp ${CMAKE_BINARY_DIR}/demo_modules.stamp)
add_custom_command(
  OUTPUT ${demo_stamp}
  COMMAND demo_modules ${CMAKE_BINARY_DIR}/demo
  COMMAND ${CMAKE_COMMAND} -E touch ${demo_stamp}
  DEPENDS demo_modules
  COMMENT "Writing the demo modules into ${CMAKE_BINARY_DIR}/demo")
add_custom_target(demo ALL DEPENDS ${demo_stamp})
