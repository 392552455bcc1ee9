# The SQL batch over 900 station-years on a PostgreSQL server of its own.
xylor_add_benchmark(sql_batch_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/sql_batch_bench.cpp
  LIBS xylor_sql_batch)
target_compile_definitions(sql_batch_bench PRIVATE XYLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
if(TARGET SunPath)
  add_dependencies(sql_batch_bench SunPath)
endif()
