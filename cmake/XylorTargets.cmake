# Helpers every folder uses, so warnings, visibility and test registration
# are set once.

set(XYLOR_WARNINGS -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
# GCC 12 reports impossible overlaps in inlined std::string concatenation at -O2
# and above (GCC bug 105329); the warning is noise there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND XYLOR_WARNINGS -Wno-restrict)
endif()

# Warnings as errors on our own targets only; third-party headers come in as
# system includes and stay quiet.
function(xylor_target_defaults target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE ${XYLOR_WARNINGS})
endfunction()

# xylor_add_library(name [STATIC|SHARED] [QT_FREE] SOURCES ... [LIBS ...] [PUBLIC_LIBS ...])
# A SHARED library gets the export macro of common/xylor_export.h, the one
# export mechanism of the suite. A library of a folder in
# XYLOR_QT_FREE_FOLDERS, or one that says QT_FREE, is checked by
# xylor_check_qt_free.
function(xylor_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;QT_FREE" "OUTPUT_NAME" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(free IN LISTS XYLOR_QT_FREE_FOLDERS)
    if(folder STREQUAL free OR folder MATCHES "^${free}/")
      set(ARG_QT_FREE TRUE)
    endif()
  endforeach()
  if(ARG_QT_FREE)
    set_property(GLOBAL APPEND PROPERTY XYLOR_QT_FREE_TARGETS ${name})
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
    target_compile_definitions(${name} PRIVATE XYLOR_BUILDING_SHARED)
    target_link_libraries(${name} PRIVATE xylor_export)
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} PUBLIC ${ARG_PUBLIC_LIBS})
  xylor_target_defaults(${name})
endfunction()

# xylor_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [WORKING_DIRECTORY dir])
function(xylor_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    XYLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" XYLOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  xylor_target_defaults(${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      # A hung test (a dialog nobody answers) fails instead of holding CI.
      TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
endfunction()

# xylor_add_locale_runs(name [FILTER pattern] [LABELS ...])
# Runs test program `name` (of xylor_add_test) once more under each locale
# with a decimal comma, one CTest entry each: what goes into files must not
# follow the locale. FILTER limits the run to some tests (a gtest filter).
function(xylor_add_locale_runs name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FILTER" "LABELS" ${ARGN})
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  foreach(locale cs_CZ.UTF-8 de_DE.UTF-8)
    add_test(NAME ${name}.locale.${locale}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/run_in_locale ${locale}
        $<TARGET_FILE:${name}> --gtest_filter=${ARG_FILTER}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.locale.${locale} PROPERTIES
      LABELS "${ARG_LABELS};locale" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
  endforeach()
endfunction()

# xylor_add_benchmark(name SOURCES ... [LIBS ...])
function(xylor_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  xylor_target_defaults(${name})
endfunction()

# Sets out_var to the targets and names `target` links, directly or through
# its dependencies (itself included). With STOP_AT_SHARED, what a shared
# library links privately is left out (it is inside that library, not linked
# into `target`).
function(xylor_link_closure target out_var)
  cmake_parse_arguments(ARG "STOP_AT_SHARED" "" "" ${ARGN})
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(TARGET ${current})
      get_target_property(type ${current} TYPE)
      set(links "")
      set(inside_shared FALSE)
      if(ARG_STOP_AT_SHARED AND type STREQUAL "SHARED_LIBRARY" AND NOT current STREQUAL target)
        set(inside_shared TRUE)
      endif()
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT inside_shared)
        get_target_property(private ${current} LINK_LIBRARIES)
        if(private)
          list(APPEND links ${private})
        endif()
      endif()
      get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
      foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        list(APPEND pending ${link})
      endforeach()
    endif()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configure when a numeric core links Qt, directly or through its
# dependencies: those libraries must stay usable without it.
function(xylor_require_qt_free)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    xylor_link_closure(${target} reached)
    foreach(current IN LISTS reached)
      if(current MATCHES "^Qt[0-9]*::")
        message(FATAL_ERROR "${target} must not link Qt, but reaches ${current}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every Qt-free library (see xylor_add_library) must not reach Qt.
function(xylor_check_qt_free)
  get_property(targets GLOBAL PROPERTY XYLOR_QT_FREE_TARGETS)
  xylor_require_qt_free(${targets})
endfunction()

# Every target of `directory` and the directories below it.
function(xylor_targets_below directory out_var)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    xylor_targets_below(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# xylor_add_screenshot_tool(name SOURCES ... [LIBS ...])
# A program that renders windows to PNG files (common/ui/screenshot_tool.h).
# scripts/screenshots builds and runs every such tool.
function(xylor_add_screenshot_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE xylor_screenshot_tool ${ARG_LIBS})
  xylor_target_defaults(${name})
  if(XYLOR_SANITIZE)
    # Pictures need no sanitizer: the sanitizer build leaves them to
    # scripts/screenshots (the target xylor_screenshot_tools still builds them).
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY XYLOR_SCREENSHOT_TOOLS ${name})
endfunction()

# The target xylor_screenshot_tools builds them all; <build>/screenshot_tools.txt
# lists their files for scripts/screenshots.
function(xylor_collect_screenshot_tools)
  get_property(tools GLOBAL PROPERTY XYLOR_SCREENSHOT_TOOLS)
  add_custom_target(xylor_screenshot_tools)
  set(content "")
  foreach(tool IN LISTS tools)
    add_dependencies(xylor_screenshot_tools ${tool})
    string(APPEND content "$<TARGET_FILE:${tool}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/screenshot_tools.txt CONTENT "${content}")
endfunction()
