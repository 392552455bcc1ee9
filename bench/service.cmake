xylor_add_benchmark(service_bench SOURCES service_bench.cpp LIBS xylor_service Qt6::Core)
target_compile_definitions(service_bench PRIVATE XYLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
