# The service's request targets alone (fast), and whole requests through the
# service's answers on the demo model (routes, query parameters, request
# documents, model runs).
xylor_add_fuzzer(service_target_fuzzer SOURCES service_target_fuzzer.cpp LIBS xylor_service)
xylor_add_fuzzer(service_api_fuzzer SOURCES service_api_fuzzer.cpp LIBS xylor_service)
# The place count of a body as it arrives, against the parsed document.
xylor_add_fuzzer(place_count_fuzzer SOURCES place_count_fuzzer.cpp LIBS xylor_service_http)
