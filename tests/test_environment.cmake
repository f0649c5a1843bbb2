# Every test runs in an environment of its own, whatever the caller's holds: no
# display, compositor or session bus of the desktop it was started from, a fixed
# terminal type, and a home and XDG folders of the build tree's. A test that needs
# an X server, a compositor or a terminal starts its own and names it to what it
# starts. Included last by tests/CMakeLists.txt, with the GoogleTest executables'
# names in zg_gtest_targets.
set(zg_test_home ${PROJECT_BINARY_DIR}/test-home)
set(zg_test_environment
    DISPLAY=unset: WAYLAND_DISPLAY=unset: DBUS_SESSION_BUS_ADDRESS=unset: XDG_RUNTIME_DIR=unset:
    XDG_SESSION_TYPE=unset: XDG_PICTURES_DIR=unset: XDG_CONFIG_DIRS=unset: XDG_DATA_DIRS=unset:
    COLORTERM=unset: TERM=set:xterm-256color TMUX=unset: TMUX_PANE=unset: STY=unset:
    SDL_VIDEODRIVER=unset: ZELTOGRAM_TERMINAL=unset: ZELTOGRAM_PRESENT=unset:
    HOME=set:${zg_test_home} XDG_CONFIG_HOME=set:${zg_test_home}/.config XDG_DATA_HOME=set:${zg_test_home}/.local/share
    XDG_CACHE_HOME=set:${zg_test_home}/.cache XDG_STATE_HOME=set:${zg_test_home}/.local/state)
# git keeps the caller's own settings (a safe.directory among them) for the tests
# that ask it which files the tree holds.
if(DEFINED ENV{XDG_CONFIG_HOME})
  set(zg_git_xdg_config "$ENV{XDG_CONFIG_HOME}/git/config")
else()
  set(zg_git_xdg_config "$ENV{HOME}/.config/git/config")
endif()
if(EXISTS "$ENV{HOME}/.gitconfig")
  list(APPEND zg_test_environment "GIT_CONFIG_GLOBAL=set:$ENV{HOME}/.gitconfig")
elseif(EXISTS "${zg_git_xdg_config}")
  list(APPEND zg_test_environment "GIT_CONFIG_GLOBAL=set:${zg_git_xdg_config}")
endif()
file(MAKE_DIRECTORY ${zg_test_home}/.config ${zg_test_home}/.local/share ${zg_test_home}/.cache
     ${zg_test_home}/.local/state)

# The tests added here by name.
get_directory_property(zg_named_tests TESTS)
if(zg_named_tests)
  set_tests_properties(${zg_named_tests} PROPERTIES ENVIRONMENT_MODIFICATION "${zg_test_environment}")
endif()

# The GoogleTest cases are found when ctest starts (gtest_discover_tests), each
# executable's in the list <name>_TESTS; a file included after theirs gives them
# the same environment.
set(zg_script "set(zg_test_environment [==[${zg_test_environment}]==])\n")
foreach(target ${zg_gtest_targets})
  string(APPEND zg_script "if(${target}_TESTS)\n"
                          "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION \"\${zg_test_environment}\")\n"
                          "endif()\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/zg_test_environment.cmake "${zg_script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/zg_test_environment.cmake)
