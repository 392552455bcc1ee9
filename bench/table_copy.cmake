# The table window's spreadsheet copy of 100,000 records.
xylor_add_benchmark(table_copy_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/table_copy_bench.cpp
  LIBS xylor_dbtools Qt6::Sql)
