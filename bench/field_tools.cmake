# Field tools: a fill of one field over 100,000 dBase records.
xylor_add_benchmark(field_tools_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/field_tools_bench.cpp
  LIBS xylor_dbtools_ui)
