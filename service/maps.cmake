# The maps a service offers: the catalogue of the folders `xylor map`
# published, their bounds, legends and overlay pictures (GDAL reads the index
# raster, Qt Gui encodes the PNG; no HTTP).
find_package(GDAL CONFIG REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Gui)

xylor_add_library(xylor_service_maps STATIC
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/map_catalog.cpp
  LIBS xylor_maps xylor_common_base GDAL::GDAL Qt6::Gui)
