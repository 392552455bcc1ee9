# Installation layout (GNUInstallDirs) and the helpers the folders call to
# install their programs, shared libraries and headers. The package config,
# pkg-config file, desktop entries and the Debian package come together in
# xylor_install_package(), called once at the end of the top-level file.
#
#   bin/                       programs
#   lib/<multiarch>/           shared libraries (SONAME lib<name>.so.<major>)
#   include/xylor/             C headers of the shared libraries
#   lib/<multiarch>/cmake/XYLOR/  find_package(XYLOR)
#   lib/<multiarch>/pkgconfig/    libXYLORlib.pc
#   share/omk/                 the common directory (language files, templates)
#   share/xylor/demo/          demo weather, model and requests
#
# Every rule names the Debian package its files go to (scripts/package makes
# one package per component): xylor (the command line, its demo and common
# files), xylor-desktop (the programs that link Qt Widgets), xylor-serve (the
# web page and the examples to run the service), libxylor-dev, and one
# run-time package per shared library, named after its SONAME.

include(CMakePackageConfigHelpers)

set(XYLOR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/xylor)
set(XYLOR_INSTALL_COMMONDIR ${CMAKE_INSTALL_DATADIR}/omk)
set(XYLOR_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/xylor)
set(XYLOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/XYLOR)

# The library directory seen from the program directory ("../lib", or
# "../lib/x86_64-linux-gnu" with a multiarch libdir): the installed programs'
# RUNPATH and the run-time loader's search use it, never an absolute path.
file(RELATIVE_PATH XYLOR_BINDIR_TO_LIBDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# xylor_install_program(target)
# Only `xylor` goes without windows: a server installs it and no Qt Widgets.
function(xylor_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${XYLOR_BINDIR_TO_LIBDIR}")
  if(target STREQUAL "xylor")
    set(component xylor)
  else()
    set(component xylor-desktop)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()

# xylor_install_library(target [HEADERS header...])
# A shared library of the suite: versioned, exported as XYLOR::<target>, its C
# headers installed flat into include/xylor/ (they include
# "common/xylor_export.h", installed beside them).
function(xylor_install_library target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${XYLOR_INSTALL_INCLUDEDIR}>)
  # Run-time package lib<name><major>, as Debian names a library's package.
  # The unversioned name of SunPath and Quantar stays in it: the suite opens
  # libSunPath.so and libQuantar.so by that name; the others' go to -dev.
  string(TOLOWER "lib${target}${PROJECT_VERSION_MAJOR}" component)
  if(target STREQUAL "SunPath" OR target STREQUAL "Quantar")
    set(namelink ${component})
  else()
    set(namelink libxylor-dev)
  endif()
  install(TARGETS ${target} EXPORT XYLORTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_COMPONENT ${namelink})
  if(ARG_HEADERS)
    install(FILES ${ARG_HEADERS} DESTINATION ${XYLOR_INSTALL_INCLUDEDIR} COMPONENT libxylor-dev)
  endif()
  set_property(GLOBAL APPEND PROPERTY XYLOR_INSTALLED_LIBRARIES ${target})
endfunction()

function(xylor_install_package)
  install(FILES ${PROJECT_SOURCE_DIR}/common/xylor_export.h
          DESTINATION ${XYLOR_INSTALL_INCLUDEDIR}/common COMPONENT libxylor-dev)

  # Demo weather, model and requests, with the script that puts the demo model
  # into a user's application data directory (it finds ../demo/model).
  install(FILES ${PROJECT_SOURCE_DIR}/demo/weather_2024.csv ${PROJECT_SOURCE_DIR}/demo/README.md
          DESTINATION ${XYLOR_INSTALL_DATADIR}/demo COMPONENT xylor)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/model ${PROJECT_SOURCE_DIR}/demo/requests
          DESTINATION ${XYLOR_INSTALL_DATADIR}/demo COMPONENT xylor)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/install_demo_model
          DESTINATION ${XYLOR_INSTALL_DATADIR}/scripts COMPONENT xylor)

  # find_package(XYLOR): the shared libraries as XYLOR::<name>.
  install(EXPORT XYLORTargets NAMESPACE XYLOR:: DESTINATION ${XYLOR_INSTALL_CMAKEDIR}
          COMPONENT libxylor-dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/XYLORConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packaging/XYLORConfig.cmake
    INSTALL_DESTINATION ${XYLOR_INSTALL_CMAKEDIR}
    PATH_VARS XYLOR_INSTALL_INCLUDEDIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/XYLORConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/XYLORConfig.cmake
                ${PROJECT_BINARY_DIR}/packaging/XYLORConfigVersion.cmake
          DESTINATION ${XYLOR_INSTALL_CMAKEDIR} COMPONENT libxylor-dev)

  # pkg-config: paths relative to the .pc file, so a moved prefix still works.
  file(RELATIVE_PATH XYLOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" XYLOR_PC_TO_PREFIX "${XYLOR_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/libXYLORlib.pc.in
    ${PROJECT_BINARY_DIR}/packaging/libXYLORlib.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/libXYLORlib.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libxylor-dev)

  # Desktop entries and icons of the windowed programs; the example timer for
  # the unattended JSON batch, the service unit of `xylor serve`, the nginx
  # site in front of it and the Slurm jobs that make maps on a cluster go with
  # the documentation, not enabled.
  file(GLOB desktop_files ${PROJECT_SOURCE_DIR}/packaging/desktop/*.desktop)
  install(FILES ${desktop_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT xylor-desktop)
  file(GLOB icons ${PROJECT_SOURCE_DIR}/packaging/icons/*.svg)
  install(FILES ${icons} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT xylor-desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/xylor-json.service
                ${PROJECT_SOURCE_DIR}/packaging/systemd/xylor-json.timer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xylor-desktop/examples COMPONENT xylor-desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/xylor-serve@.service
                ${PROJECT_SOURCE_DIR}/packaging/nginx/xylor-serve.conf
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xylor-serve/examples COMPONENT xylor-serve)
  file(GLOB slurm_files ${PROJECT_SOURCE_DIR}/packaging/slurm/*)
  if(slurm_files)
    install(PROGRAMS ${slurm_files} DESTINATION ${XYLOR_INSTALL_DATADIR}/slurm COMPONENT xylor-serve)
  endif()
endfunction()
