# The manual page of the batch ripper.
if(EXISTS ${CMAKE_SOURCE_DIR}/wavepick-rip.1)
  install(FILES ${CMAKE_SOURCE_DIR}/wavepick-rip.1 DESTINATION share/man/man1)
endif()
