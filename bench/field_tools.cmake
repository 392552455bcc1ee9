# Field tools: a fill of one field over 100,000 dBase records, "Clear all", and
# one cell edited in a 1,000,000-record table.
xylor_add_benchmark(field_tools_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/field_tools_bench.cpp
  LIBS xylor_dbtools_ui)
