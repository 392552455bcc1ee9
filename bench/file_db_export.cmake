# Export of a 100,000-record dataset into a SQLite file through ODBC.
xylor_add_benchmark(file_db_export_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/file_db_export_bench.cpp
  LIBS xylor_dbtools Qt6::Core Qt6::Sql)
target_compile_definitions(file_db_export_bench PRIVATE XYLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
