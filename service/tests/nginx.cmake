# The README's nginx recipe with real nginx in front of two replicas of the
# built program (needs nginx, curl and openssl: scripts/bootstrap).
if("cli" IN_LIST XYLOR_FOLDERS)
  add_test(NAME serve_behind_nginx
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/nginx_replicas_test.sh $<TARGET_FILE:xylor>
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(serve_behind_nginx PROPERTIES LABELS integration TIMEOUT 300)
endif()
