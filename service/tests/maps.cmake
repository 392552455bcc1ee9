xylor_add_test(service_maps_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/map_catalog_test.cpp
  LIBS xylor_service_maps xylor_maps GDAL::GDAL Qt6::Gui)
