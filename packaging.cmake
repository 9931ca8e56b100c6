# Installing and packaging. The program keeps its settings at the end of its
# own file, so what is installed is the copy the build makes without them
# (tools/unconfigured_copy.cpp): whoever ran build/wavepick before, the
# installed program asks its questions at its first start.
install(PROGRAMS ${WAVEPICK_UNCONFIGURED_PROGRAM} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/wavepick.1 ${CMAKE_SOURCE_DIR}/wavepick-rip.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB makes a Debian package of what the install puts in place.
set(CPACK_PACKAGE_NAME wavepick)
set(CPACK_PACKAGE_VENDOR "Wavepick")
set(CPACK_PACKAGE_CONTACT "Wavepick developers <wavepick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "takes the instrument samples out of tracker music modules")
set(CPACK_PACKAGE_DESCRIPTION
    "Wavepick is a full-screen text-mode program that shows the samples of a tracker music module, plays them on the computer keyboard and saves them as raw, ST3, Farandole, X-Tracker, WAV or VOC files. wavepick-rip saves the samples of many modules at once from the command line.")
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
