# Installing show386 like any other program: the binary, its manual page,
# a desktop entry with the icon, and the README, under the usual prefixes
# (GNUInstallDirs), so that `cmake --install build --prefix DIR` works into
# any folder and the Debian package is the same tree under /usr.
include(GNUInstallDirs)

# The manual page: prose from data/, the option list from the option table.
add_executable(show386_make_man src/host/man/make_man.cpp)
target_link_libraries(show386_make_man PRIVATE show386_hostcore)
set(SHOW386_MAN_PAGE ${CMAKE_BINARY_DIR}/show386.6)
add_custom_command(OUTPUT ${SHOW386_MAN_PAGE}
  COMMAND show386_make_man ${CMAKE_SOURCE_DIR}/data/show386.6.in ${SHOW386_MAN_PAGE} ${PROJECT_VERSION}
  DEPENDS show386_make_man ${CMAKE_SOURCE_DIR}/data/show386.6.in
  COMMENT "Writing the manual page")
# Debian keeps manual pages compressed, without a name or time stamp inside.
find_program(SHOW386_GZIP gzip)
if(SHOW386_GZIP)
  add_custom_command(OUTPUT ${SHOW386_MAN_PAGE}.gz
    COMMAND ${SHOW386_GZIP} -9nkf ${SHOW386_MAN_PAGE}
    DEPENDS ${SHOW386_MAN_PAGE}
    VERBATIM)
  set(SHOW386_MAN_INSTALLED ${SHOW386_MAN_PAGE}.gz)
else()
  set(SHOW386_MAN_INSTALLED ${SHOW386_MAN_PAGE})
endif()
add_custom_target(show386_man ALL DEPENDS ${SHOW386_MAN_INSTALLED})
if(TARGET show386_tests)
  add_dependencies(show386_tests show386_man)
endif()

# The install and the package as a user gets them (scripts/install-test.sh;
# CI also installs the package on the system and removes it again).
if(SHOW386_TESTS)
  add_test(NAME Install.PrefixAndPackage COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/install-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Install.PrefixAndPackage PROPERTIES SKIP_RETURN_CODE 77)
endif()

install(TARGETS show386 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SHOW386_MAN_INSTALLED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/show386.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 256)
  install(FILES assets/icon-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME show386.png)
endforeach()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README shows the contact sheet and links the performance notes.
install(FILES docs/contact-sheet.png docs/performance.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME show386)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running 1990s PC demo on a virtual PC")
set(CPACK_PACKAGE_DESCRIPTION
  "A demo of the early 1990s: six real-time graphics effects and three typed
text pages to a four-channel tracker song on a GF1 sound card, written as
the DOS program it was and run on a virtual PC of its own (VGA, timer,
interrupt controllers, keyboard and sound card). It plays in a window with
sound, or headless and frame-exact to pictures, sound files and video.")
set(SHOW386_MAINTAINER "show386 developers <show386@example.invalid>" CACHE STRING
  "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SHOW386_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window loads SDL2 when it opens, which dpkg-shlibdeps cannot see: the
# package that holds it here.
if(SHOW386_WINDOW)
  execute_process(COMMAND dpkg -S libSDL2-2.0.so.0 OUTPUT_VARIABLE SHOW386_SDL_OWNER ERROR_QUIET)
  string(REGEX MATCH "^[a-z0-9.+-]+" SHOW386_SDL_PACKAGE "${SHOW386_SDL_OWNER}")
  if(NOT SHOW386_SDL_PACKAGE)
    set(SHOW386_SDL_PACKAGE libsdl2-2.0-0)
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SHOW386_SDL_PACKAGE}")
endif()
# --video and the window's video capture run ffmpeg; all else works without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
