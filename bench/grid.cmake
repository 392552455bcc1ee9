# Elevation grid: reading a large ".asc" file and looking up cells.
xylor_add_benchmark(grid_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_bench.cpp
  LIBS xylor_modellib xylor_common)
