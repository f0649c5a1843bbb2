# The Debian package (cpack -G DEB, run by package.sh). Its dependencies are the
# shared libraries the executables and modules link, found by dpkg-shlibdeps rather
# than written here, so they follow whatever the build machine's SDL2, libpng and
# giflib are: the window module's as Recommends (shlibdeps.cmake).
set(CPACK_PACKAGE_NAME zeltogram)
set(CPACK_PACKAGE_VENDOR "zeltogram")
set(CPACK_PACKAGE_CONTACT "zeltogram developers <dev@zeltogram.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1993 VGA intro with a chrome scroller and colour cycling")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Read here rather than through CPACK_PACKAGE_DESCRIPTION_FILE, which CPack
# escapes for XML (an apostrophe would reach the control file as &apos;).
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
# Not games: Debian keeps that section for programs installed in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/shlibdeps.cmake)
# The built files, by where their targets put them (CPack's variables take no
# generator expressions).
set(CPACK_ZG_DEPENDS_FILES ${PROJECT_BINARY_DIR}/bin/zeltogram-capture)
set(CPACK_ZG_RECOMMENDS_FILES)
if(TARGET zeltogram-video)
  get_target_property(zg_module_dir zeltogram-video LIBRARY_OUTPUT_DIRECTORY)
  list(APPEND CPACK_ZG_DEPENDS_FILES ${zg_module_dir}/zeltogram-video.so)
endif()
if(TARGET zeltogram)
  get_target_property(zg_module_dir zeltogram-window LIBRARY_OUTPUT_DIRECTORY)
  list(APPEND CPACK_ZG_DEPENDS_FILES ${PROJECT_BINARY_DIR}/bin/zeltogram)
  list(APPEND CPACK_ZG_RECOMMENDS_FILES ${zg_module_dir}/zeltogram-window.so)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The package's revision is its changelog's, whose newest entry must be for this
# version; a package built with a stale changelog would describe another release.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian zg_newest_entry LIMIT_COUNT 1)
string(REPLACE "." "\\." zg_version_pattern "${PROJECT_VERSION}")
if(zg_newest_entry MATCHES "^zeltogram \\(${zg_version_pattern}-([0-9]+)\\) ")
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
elseif(ZG_DEBIAN_DOCS)
  message(FATAL_ERROR "packaging/changelog.Debian: the newest entry is not for ${PROJECT_VERSION}: "
                      "${zg_newest_entry}")
else()
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
endif()

include(CPack)
