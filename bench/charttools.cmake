# The graph window: appending a long series (offscreen).
xylor_add_benchmark(graph_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_bench.cpp
  LIBS xylor_charttools_ui)
