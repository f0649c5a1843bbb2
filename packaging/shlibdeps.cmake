# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the package's Depends and Recommends,
# found by dpkg-shlibdeps from the built files. The executables and the video module
# need their libraries (Depends); the window module's (SDL2, X11) are recommended,
# since zeltogram without them says so and plays in the terminal.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(zg_work ${CPACK_PACKAGE_DIRECTORY}/_zg_shlibdeps)
  file(MAKE_DIRECTORY ${zg_work}/debian)
  file(TOUCH ${zg_work}/debian/control)
  set(zg_arguments)
  foreach(file IN LISTS CPACK_ZG_DEPENDS_FILES)
    list(APPEND zg_arguments -e ${file})
  endforeach()
  list(APPEND zg_arguments -dRecommends)
  foreach(file IN LISTS CPACK_ZG_RECOMMENDS_FILES)
    list(APPEND zg_arguments -e ${file})
  endforeach()
  # The files are read where they were built, not where the package installs them,
  # which dpkg-shlibdeps notes on standard error.
  execute_process(COMMAND dpkg-shlibdeps -O ${zg_arguments} WORKING_DIRECTORY ${zg_work}
                  OUTPUT_VARIABLE zg_fields ERROR_VARIABLE zg_notes RESULT_VARIABLE zg_result)
  file(REMOVE_RECURSE ${zg_work})
  if(NOT zg_result EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${zg_notes}")
  endif()
  string(REGEX MATCH "shlibs:Depends=([^\n]*)" zg_match "${zg_fields}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  string(REGEX MATCH "shlibs:Recommends=([^\n]*)" zg_match "${zg_fields}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
endif()
