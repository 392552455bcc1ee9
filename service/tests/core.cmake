# The answers in-process: targets and parameters, every route over the demo
# model, reloads under load.
xylor_add_test(service_tests
  SOURCES request_target_test.cpp service_api_test.cpp
  LIBS xylor_service Qt6::Core)

# The program on a socket: the folder batch's bytes, SIGTERM, the access log,
# tokens and limits.
xylor_add_test(serve_program_tests
  SOURCES serve_program_test.cpp
  LIBS PkgConfig::XYLOR_HTTPLIB Qt6::Core)
add_dependencies(serve_program_tests xylor Xylor_JSON)

# The transport's own parts: the place count of a body as it arrives.
xylor_add_test(serve_transport_tests
  SOURCES place_count_test.cpp
  LIBS xylor_service_http)
