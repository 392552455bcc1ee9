# The development map page in Debian's headless chromium against a real
# xylor serve and a map written by xylor map. Not in sanitizer builds: the
# browser adds minutes there and exercises no C++ the service's own tests miss.
if(NOT XYLOR_SANITIZE AND "cli" IN_LIST XYLOR_FOLDERS)
  # Debian's python3-selenium is installed for the system interpreter, which
  # need not be the first python3 on PATH.
  find_program(XYLOR_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT XYLOR_SYSTEM_PYTHON3)
    set(XYLOR_SYSTEM_PYTHON3 python3)
  endif()
  add_test(NAME web_map_browser
    COMMAND ${XYLOR_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/web_map_test.py
            --xylor $<TARGET_FILE:xylor> --out ${PROJECT_BINARY_DIR}/web_map.png)
  set_tests_properties(web_map_browser PROPERTIES LABELS browser TIMEOUT 300)
endif()

# The service's real answers against its own OpenAPI document (Debian's
# python3-jsonschema), with the map list's filters and paging.
if("cli" IN_LIST XYLOR_FOLDERS)
  find_program(XYLOR_OPENAPI_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT XYLOR_OPENAPI_PYTHON3)
    set(XYLOR_OPENAPI_PYTHON3 python3)
  endif()
  add_test(NAME service_openapi
    COMMAND ${XYLOR_OPENAPI_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/openapi_test.py
            --xylor $<TARGET_FILE:xylor>)
  set_tests_properties(service_openapi PROPERTIES LABELS service TIMEOUT 300)
endif()
