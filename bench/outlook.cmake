# The season outlook over a generated model of 31 years against a point query.
find_package(SQLite3 REQUIRED)
xylor_add_benchmark(outlook_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/outlook_bench.cpp
                    LIBS xylor_modellib SQLite::SQLite3 xylor_common xylor_common_base)
if(TARGET SunPath)
  add_dependencies(outlook_bench SunPath)
endif()
