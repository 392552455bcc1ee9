# The Debian package (cpack -G DEB in the build directory, or scripts/package):
# one package "xylor" with the programs, libraries, headers and shared files,
# installed under /usr. Its dependencies come from dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME xylor)
set(CPACK_PACKAGE_VENDOR "OMK")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bark beetle development from daily weather")
set(CPACK_PACKAGE_DESCRIPTION
    "XYLOR computes the seasonal development of the spruce bark beetle (Ips typographus) from\
 daily weather for forest protection: the desktop program, the command-line program xylor,\
 the unattended JSON request processor, the table server, the SQL batch, the critical values\
 tool, and the model library libXYLORlib with its C header, CMake package and pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "OMK XYLOR maintainers <xylor@localhost>")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# shlibs file and the ldconfig trigger for the libraries in the system's
# library directory.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Plugins Qt opens at run time, which dpkg-shlibdeps cannot see: the SQL
# drivers (SQLite holds the table directories' databases, ODBC reaches
# database servers) and the platform plugins the windows need. Added to what
# dpkg-shlibdeps finds. The web map page of xylor serve loads Leaflet and
# Chart.js from where Debian installs them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-odbc, qt6-qpa-plugins, libjs-leaflet, libjs-chart.js")

include(CPack)
