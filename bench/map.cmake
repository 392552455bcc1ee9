# xylor map: the location run over the cells of the demo model's grid.
xylor_add_benchmark(map_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/map_bench.cpp LIBS xylor_cli Qt6::Gui)
target_compile_definitions(map_bench PRIVATE XYLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
if(TARGET SunPath)
  add_dependencies(map_bench SunPath)
endif()
