# Table-directory engine: the season weather query, a full scan, a bulk update.
xylor_add_benchmark(dbtools_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/dbtools_bench.cpp
  LIBS xylor_dbtools_files)
