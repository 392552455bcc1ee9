# Distribution functions and the statistics object.
xylor_add_benchmark(statistics_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/statistics_bench.cpp
  LIBS xylor_statistics Quantar)
