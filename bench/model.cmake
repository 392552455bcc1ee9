xylor_add_benchmark(model_bench SOURCES model_bench.cpp LIBS xylor_model)
if(TARGET SunPath)
  add_dependencies(model_bench SunPath)
endif()
