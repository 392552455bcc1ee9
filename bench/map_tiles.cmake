# The service's map tiles and layer pictures of a large published map.
xylor_add_benchmark(map_tiles_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/map_tiles_bench.cpp
                    LIBS xylor_service_maps xylor_maps Qt6::Gui)
