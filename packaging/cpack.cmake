# The Debian package (cpack -G DEB, run by package.sh). Its dependencies are the
# shared libraries the executables link, found by dpkg-shlibdeps rather than
# written here, so they follow whatever the build machine's SDL2, libpng and giflib
# are.
set(CPACK_PACKAGE_NAME zeltogram)
set(CPACK_PACKAGE_VENDOR "zeltogram")
set(CPACK_PACKAGE_CONTACT "zeltogram developers <dev@zeltogram.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1993 VGA intro with a chrome scroller and colour cycling")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Read here rather than through CPACK_PACKAGE_DESCRIPTION_FILE, which CPack
# escapes for XML (an apostrophe would reach the control file as &apos;).
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

include(CPack)
