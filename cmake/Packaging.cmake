# Everything that makes Flexscale installable: the version header, install() rules, man pages, the
# shell completion, the packaging tests and the Debian package (CPack). Included last from the top
# CMakeLists.txt, so the programs' targets exist; each part checks for the target it needs.
include(GNUInstallDirs)

set(FLEXSCALE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/flexscale)

# ---- version and installed layout, as a generated header ----------------------------------------
# Relative, so a package unpacked anywhere (dpkg -x into a folder) still finds its help page.
file(RELATIVE_PATH FLEXSCALE_DOC_FROM_PROGRAM /${CMAKE_INSTALL_BINDIR} /${FLEXSCALE_INSTALL_DOCDIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/flexscale_config.h.in
               ${CMAKE_BINARY_DIR}/generated/flexscale_config.h @ONLY)
add_library(flexscale_config INTERFACE)
target_include_directories(flexscale_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
foreach(target flexscale-cli flexscale flexscale_app)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE flexscale_config)
  endif()
endforeach()

# ---- install rules ------------------------------------------------------------------------------
if(TARGET flexscale-cli)
  install(TARGETS flexscale-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/flexscale-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME flexscale-cli)
endif()
if(TARGET flexscale)
  install(TARGETS flexscale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The pictures the help page shows lie beside it, installed and in build/bin alike.
  set(FLEXSCALE_HELP_PICTURES ${CMAKE_SOURCE_DIR}/docs/keep-centre.png ${CMAKE_SOURCE_DIR}/docs/area.png
      ${CMAKE_SOURCE_DIR}/docs/unwarp.png)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/flexscale.html ${FLEXSCALE_HELP_PICTURES}
          DESTINATION ${FLEXSCALE_INSTALL_DOCDIR})
  set(picture_copies "")
  foreach(picture ${FLEXSCALE_HELP_PICTURES})
    get_filename_component(name ${picture} NAME)
    add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${picture} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
      DEPENDS ${picture})
    list(APPEND picture_copies ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  endforeach()
  add_custom_target(flexscale_help_pictures ALL DEPENDS ${picture_copies})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/flexscale.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/flexscale.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()

# ---- man pages: Markdown turned into troff by pandoc ----------------------------------------------
# Without pandoc the build goes on without the pages (and without their install rules and test).
find_program(FLEXSCALE_PANDOC pandoc)
find_program(FLEXSCALE_GZIP gzip)
set(FLEXSCALE_MAN_PAGES "")
if(FLEXSCALE_PANDOC AND FLEXSCALE_GZIP)
  foreach(program flexscale flexscale-cli)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${program}.1.md)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${FLEXSCALE_PANDOC} --standalone --to man
              --metadata "footer=Flexscale ${PROJECT_VERSION}" ${source} --output ${page}
      COMMAND ${FLEXSCALE_GZIP} --best --no-name --force --keep ${page}
      DEPENDS ${source}
      COMMENT "Making the man page ${program}(1)"
      VERBATIM)
    list(APPEND FLEXSCALE_MAN_PAGES ${page})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(flexscale_man_pages ALL DEPENDS ${FLEXSCALE_MAN_PAGES})
else()
  message(STATUS "pandoc or gzip not found: the man pages are not made")
endif()

# ---- tests of what gets installed -----------------------------------------------------------------
if(FLEXSCALE_BUILD_TESTS)
  set(packaging_tests ${CMAKE_SOURCE_DIR}/tests/packaging)
  if(TARGET flexscale-cli)
    add_test(NAME packaging.completion
             COMMAND bash ${packaging_tests}/completion_test.sh
                     ${CMAKE_SOURCE_DIR}/packaging/flexscale-cli.bash $<TARGET_FILE:flexscale-cli>)
  endif()
  find_program(FLEXSCALE_MAN man)
  if(FLEXSCALE_MAN_PAGES AND FLEXSCALE_MAN)
    add_test(NAME packaging.man_pages
             COMMAND bash ${packaging_tests}/man_pages_test.sh ${FLEXSCALE_MAN_PAGES})
  endif()
  if(TARGET flexscale-cli)
    add_test(NAME packaging.man_page_options
             COMMAND bash ${packaging_tests}/man_options_test.sh $<TARGET_FILE:flexscale-cli>
                     ${CMAKE_SOURCE_DIR}/docs/man/flexscale-cli.1.md)
  endif()
  find_program(FLEXSCALE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(TARGET flexscale-cli AND TARGET flexscale AND FLEXSCALE_DPKG_SHLIBDEPS)
    set(with_man_pages 0)
    if(FLEXSCALE_MAN_PAGES)
      set(with_man_pages 1)
    endif()
    add_test(NAME packaging.deb
             COMMAND bash ${packaging_tests}/deb_package_test.sh ${CMAKE_BINARY_DIR}
                     ${PROJECT_VERSION} ${with_man_pages})
    set_tests_properties(packaging.deb PROPERTIES LABELS package TIMEOUT 300)
  endif()
endif()

# ---- the Debian package (scripts/package) ---------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME flexscale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Flexscale maintainers <maintainers@users.noreply.c-seed-c3cdd98f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture resizer with a separate non-linear warp per axis")
set(CPACK_PACKAGE_DESCRIPTION "\
Flexscale resizes a picture to a chosen pixel resolution with a separately adjustable
non-linear warp per axis: the centre squeezed and the edges stretched, or the reverse.
The package holds the window (flexscale) and the command-line tool (flexscale-cli)
for scripts and batches.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window cannot open without a platform plugin, which the toolkit only recommends; the help page
# is opened through the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
