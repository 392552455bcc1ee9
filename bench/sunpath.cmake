# Sun-position library: the calls the phenology callers make per day and per
# year, through the C exports of libSunPath.so.
xylor_add_benchmark(sunpath_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sunpath_bench.cpp
  LIBS SunPath xylor_common_base)
