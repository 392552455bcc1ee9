# The broken-line scan of the chart statistics.
xylor_add_benchmark(chart_statistics_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_statistics_bench.cpp
  LIBS xylor_chart_statistics)
