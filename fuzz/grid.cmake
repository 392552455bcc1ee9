# The elevation grid reader (".asc" files come from outside). Its sources are
# compiled into the fuzzer so that they carry the coverage instrumentation.
xylor_add_fuzzer(grid_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_fuzzer.cpp
          ${PROJECT_SOURCE_DIR}/modellib/geo_rastr.cpp
          ${PROJECT_SOURCE_DIR}/modellib/krovak.cpp
          ${PROJECT_SOURCE_DIR}/common/omk_common.cpp
  LIBS xylor_common_base Qt6::Core)
target_include_directories(grid_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
