# The Debian package, made by CPack from the install rules (cmake/Install.cmake):
#   scripts/package.sh     configure (Release), build and run cpack in build-package/
# The result is build-package/lumeno_<version>_<arch>.deb. Debian 12 is the target.
#
# Dependencies: dpkg-shlibdeps works out the libraries the programs load
# (Qt, pugixml, the C++ runtime); the ones the loader cannot see are named here:
#   qt6-qpa-plugins   Qt's platform plugins (xcb, wayland, offscreen), loaded by
#                     name at start; without them no window opens and the
#                     command line's text and preview commands cannot draw.
#   fonts-unifont     GNU Unifont, the default font of the text renderer
#                     (src/render/TextRenderer.h: 16 px glyphs that fill the
#                     sign's 16 rows).
#   adduser           postinst makes the system user "lumeno" of lumenod
#                     (libmicrohttpd12, lumenod's HTTP server, is found by
#                     dpkg-shlibdeps).
#
# The service: lumenod's unit goes to /lib/systemd/system, its files to
# /etc/lumeno (cmake/Install.cmake; the package is configured with the prefix
# /usr by scripts/package.sh, which is what puts them there). The maintainer
# scripts in packaging/debian/ are written by hand as dh_installsystemd
# would write them: postinst makes the user, enables the unit and starts it
# (restarts it on an upgrade) when systemd runs; prerm stops it on removal;
# postrm masks it on removal and forgets it on purge. conffiles lists the two
# files in /etc/lumeno, which dpkg then keeps as the administrator edited them.
#
# lintian reports no errors and no warnings on the package (Debian 12's
# lintian 2.116). It is built with dpkg-buildflags' flags and
# DEB_BUILD_MAINT_OPTIONS=hardening=+all (scripts/package.sh), so the hardening
# checks pass. What lintian still reports is information only:
#   binary-has-unneeded-section .comment   CPack strips with plain `strip`,
#                                          which keeps the compiler's version
#                                          note; harmless, a few bytes.
#   package-supports-alternative-init-but-no-init.d-script
#                                          lumenod comes with a systemd unit
#                                          only; under another init it is
#                                          started by hand (lumenod(8)).
# A warning taken on purpose later goes into packaging/debian/lintian-overrides
# with its reason here; the file is then installed as
# usr/share/lintian/overrides/lumeno (cmake/Install.cmake).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumeno)
set(CPACK_PACKAGE_VENDOR "The Lumeno maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Lumeno maintainers <maintainers@lumeno.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure LED message signs over a serial port")
# The long description: paragraphs separated by an empty line (CPack writes
# Debian's " ." for it and indents every line).
set(CPACK_PACKAGE_DESCRIPTION
    "Lumeno reads the whole configuration of an LED message sign over a serial
port (display mode, default speed and brightness, the consecutive list, ten
text items, four 384 x 16 picture items, the clock and the firmware version),
lets the user edit it in one window and writes back only what changed.

Configurations are backed up to XML files with a SHA-256 digest and restored
with a read-back check. A pixel editor draws the pictures and writes text
into them in any script; a preview plays what the sign will show. Signs are
found on any port and speed, also behind ser2net serial device servers.

The package holds the desktop program lumeno, the command-line tool
lumeno-cli (every operation from scripts, also for fleets of signs), the
virtual sign lumeno-sign, a simulator on a pseudo-terminal for trying the
tools without hardware, and the service lumenod.

lumenod, a systemd service, keeps a fleet of signs on their content
unattended and serves them over an HTTP API (JSON): their configurations,
changes, pictures, backups and restores, the clock, urgent messages for a
while, live previews and metrics. It listens on loopback until it is given
tokens and TLS.")

set(CPACK_DEBIAN_PACKAGE_NAME lumeno)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Lumeno maintainers <maintainers@lumeno.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/lumeno/lumeno")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-unifont, adduser")
# Qt's own catalogues translate the standard buttons and file dialogs when
# the window speaks another language than English; without them those stay
# English and everything else still works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# Installing the package adds nobody to the dialout group and ships no udev
# rule: serial access stays as the administrator set it (see lumeno(1)).
# lumenod's user is made by postinst and is a member of dialout: that is the
# service's own user, not a person's.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
