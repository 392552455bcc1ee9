# The elevation grid reader (".asc" files come from outside).
xylor_add_fuzzer(grid_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_fuzzer.cpp
  LIBS xylor_modellib xylor_common)
