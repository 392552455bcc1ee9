# The table server's run over a 10,000-row dBase table on the demo model.
xylor_add_benchmark(table_server_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/table_server_bench.cpp
  LIBS xylor_table_server)
target_compile_definitions(table_server_bench PRIVATE XYLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
if(TARGET SunPath)
  add_dependencies(table_server_bench SunPath)
endif()
