# Installing and packaging. The program keeps its settings at the end of its
# own file, so what is installed is the copy the build makes without them
# (tools/unconfigured_copy.cpp): whoever ran build/wavepick before, the
# installed program asks its questions at its first start. An installed
# program never writes itself (src/platform/host/program_file.cpp): its
# users' answers go to their own files.
install(PROGRAMS ${WAVEPICK_UNCONFIGURED_PROGRAM} DESTINATION ${CMAKE_INSTALL_BINDIR})
# The copy is no target of the build, so `--strip` and CPack's stripping
# do not reach it on their own; both programs also lose the sections that
# only name the compiler, as Debian's own stripping removes them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program wavepick wavepick-rip)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      RESULT_VARIABLE strip_result)
      if(NOT strip_result EQUAL 0)
        message(FATAL_ERROR \"cannot strip the installed \${program}\")
      endif()
    endforeach()
  endif()")

# What a Debian package carries beside the programs. The builder sets the
# maintainer, the copyright holders and the license; the defaults are
# placeholders that say so.
set(WAVEPICK_PACKAGE_MAINTAINER "Wavepick developers <wavepick@example.org>"
    CACHE STRING "The package's maintainer: a name and a mail address")
set(WAVEPICK_PACKAGE_COPYRIGHT "2026 the Wavepick developers" CACHE STRING "The years and the copyright holders")
set(WAVEPICK_PACKAGE_LICENSE "unspecified" CACHE STRING "The license's short name, as the copyright file gives it")
set(WAVEPICK_PACKAGE_LICENSE_TEXT
    "No license has been chosen yet; a build for distribution sets WAVEPICK_PACKAGE_LICENSE and WAVEPICK_PACKAGE_LICENSE_TEXT."
    CACHE STRING "The license's text (one line), or where to find it")

set(package_files ${CMAKE_BINARY_DIR}/package_files)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${package_files}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${package_files}/changelog @ONLY)

# Manual pages and the changelog go compressed, as Debian keeps them;
# without names and times in the gzip headers, so a build gives the same
# bytes each time.
find_program(WAVEPICK_GZIP gzip REQUIRED)
set(compressed_files)
foreach(source ${CMAKE_SOURCE_DIR}/wavepick.1 ${CMAKE_SOURCE_DIR}/wavepick-rip.1 ${package_files}/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${package_files}/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${WAVEPICK_GZIP} ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed_files ${compressed})
endforeach()
add_custom_target(package_files ALL DEPENDS ${compressed_files})

install(FILES ${package_files}/wavepick.1.gz ${package_files}/wavepick-rip.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_files}/copyright ${package_files}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB makes a Debian package of what the install puts in place.
set(CPACK_PACKAGE_NAME wavepick)
set(CPACK_PACKAGE_VENDOR "Wavepick")
set(CPACK_PACKAGE_CONTACT "${WAVEPICK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "takes the instrument samples out of tracker music modules")
# Lines of at most 80 columns, as the Description field wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "Wavepick is a full-screen text-mode program that shows the samples of a
tracker music module, plays them on the computer keyboard and saves them as
raw, ST3, Farandole, X-Tracker, WAV or VOC files. wavepick-rip saves the
samples of many modules at once from the command line.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs load libarchive when they first meet an archive, so the
# libraries they link do not show it.
# Debian names the package after the library's number: libarchive13.
string(REGEX REPLACE "^libarchive\\.so\\.([0-9]+)$" "libarchive\\1" LIBARCHIVE_PACKAGE "${LIBARCHIVE_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${LIBARCHIVE_PACKAGE}")
include(CPack)
