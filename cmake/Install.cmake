# What `cmake --install` puts under the prefix (GNU layout):
#   bin/                                  lumeno, lumeno-cli, lumeno-sign, lumenod
#   share/lumeno/                         the programs' data (translations/)
#   share/applications/lumeno.desktop     the application menu entry
#   share/metainfo/<id>.metainfo.xml      the AppStream description
#   share/icons/hicolor/*/apps/           the icon, 48 to 256 px and scalable
#   share/man/man1/*.1.gz                 the manual pages (and lumenod's in man5, man8)
#   share/bash-completion/completions/    lumeno-cli's completion
#   share/doc/lumeno/                     copyright, changelog.gz; README.md and docs/
#                                         (the manual the window's Help opens)
#   share/lintian/overrides/lumeno        lintian overrides, when there are any
# and, with lumenod (built when libmicrohttpd is there), outside the prefix
# when it is /usr (the package; CMake's own rule for /usr's configuration):
#   /etc/lumeno/lumenod.ini, fleet.ini    lumenod's file and an empty fleet
#                                         (conffiles: packaging/debian/conffiles)
#   /lib/systemd/system/lumenod.service   its unit (Debian 12's place for units)
# Under another prefix they go to etc/lumeno/ and lib/systemd/system/ below
# it, with the unit's and the file's paths made to match.
# Nothing the programs need at run time is looked up in the source tree: the
# virtual sign's sample is compiled into it, and the settings of an installed
# program live in the user's config folder (src/services/DBModuleINI.h).
include(GNUInstallDirs)

# Folders made by the install are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

set(LUMENO_APP_ID io.github.lumeno.Lumeno)
set(LUMENO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/lumeno)
set(LUMENO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/lumeno)
set(_data ${CMAKE_SOURCE_DIR}/data)
set(_out ${CMAKE_BINARY_DIR}/install-data)
file(MAKE_DIRECTORY ${_out})

foreach(_program lumeno lumeno-cli lumeno-sign lumenod)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Files compressed at build time as Debian wants them: gzip -9, no name and
# no time stamp inside, so the package is the same on every build.
set(_generated)
function(lumeno_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c '${source}' > '${output}'"
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
  set(_generated ${_generated} ${output} PARENT_SCOPE)
endfunction()

# Manual pages.
foreach(_page lumeno lumeno-cli lumeno-sign)
  lumeno_gzip(${CMAKE_SOURCE_DIR}/docs/man/${_page}.1 ${_out}/${_page}.1.gz)
  install(FILES ${_out}/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The sign service: its manual pages, the API reference, its unit and its
# files in /etc. The unit and the files name /usr/bin/lumenod and
# /etc/lumeno/; under another prefix they are written with that prefix's
# folders instead.
if(TARGET lumenod)
  lumeno_gzip(${CMAKE_SOURCE_DIR}/docs/man/lumenod.8 ${_out}/lumenod.8.gz)
  install(FILES ${_out}/lumenod.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  lumeno_gzip(${CMAKE_SOURCE_DIR}/docs/man/lumenod.ini.5 ${_out}/lumenod.ini.5.gz)
  install(FILES ${_out}/lumenod.ini.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_confdir /etc/lumeno)
    set(_unitdir /lib/systemd/system)
  else()
    set(_confdir ${CMAKE_INSTALL_SYSCONFDIR}/lumeno)
    set(_unitdir lib/systemd/system)
  endif()
  foreach(_file contrib/systemd/lumenod.service data/lumenod/lumenod.ini data/lumenod/fleet.ini)
    file(READ ${CMAKE_SOURCE_DIR}/${_file} _text)
    string(REPLACE "/usr/bin/lumenod" "${CMAKE_INSTALL_FULL_BINDIR}/lumenod" _text "${_text}")
    string(REPLACE "/etc/lumeno/" "${CMAKE_INSTALL_FULL_SYSCONFDIR}/lumeno/" _text "${_text}")
    get_filename_component(_name ${_file} NAME)
    file(CONFIGURE OUTPUT ${_out}/service/${_name} CONTENT "${_text}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_file})
  endforeach()
  install(FILES ${_out}/service/lumenod.service DESTINATION ${_unitdir})
  install(FILES ${_out}/service/lumenod.ini ${_out}/service/fleet.ini DESTINATION ${_confdir})
endif()

# Debian documentation: the copyright file and the changelog (a native
# package's changelog is changelog.gz).
lumeno_gzip(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${_out}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${_out}/changelog.gz DESTINATION ${LUMENO_INSTALL_DOCDIR})
# The manual: README.md with the pages and pictures it links to under docs/;
# Help > Lumeno Manual opens it (src/app/MainMenu.cpp).
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${LUMENO_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${LUMENO_INSTALL_DOCDIR}/docs)
# Overrides of lintian tags the package breaks on purpose, when there are any
# (each explained in cmake/Packaging.cmake).
if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME lumeno)
endif()

# Icons: the SVG is the source; the PNG sizes are drawn from it at build time
# with rsvg-convert (librsvg2-bin), so they never fall behind the drawing.
install(FILES ${_data}/icons/lumeno.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(LUMENO_RSVG_CONVERT rsvg-convert)
if(LUMENO_RSVG_CONVERT)
  foreach(_size 48 64 128 256)
    set(_png ${_out}/icons/${_size}x${_size}/lumeno.png)
    add_custom_command(
      OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/icons/${_size}x${_size}
      COMMAND ${LUMENO_RSVG_CONVERT} --width ${_size} --height ${_size} --output ${_png} ${_data}/icons/lumeno.svg
      DEPENDS ${_data}/icons/lumeno.svg
      COMMENT "Drawing the ${_size} px icon"
      VERBATIM)
    list(APPEND _generated ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed; run scripts/setup.sh")
endif()

add_custom_target(lumeno_install_data ALL DEPENDS ${_generated})

# Desktop integration and completion.
install(FILES ${_data}/lumeno.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_data}/${LUMENO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_data}/completion/lumeno-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Translations: the catalogues translations/ compiles (LUMENO_QM_FILES) go
# to share/lumeno/translations, where the programs look for them relative to
# their own folder (<bin>/../share/lumeno/translations).
install(FILES ${LUMENO_QM_FILES} DESTINATION ${LUMENO_INSTALL_DATADIR}/translations)
