# Build time, set in one place for every target of the suite:
#  - ccache, when the machine has it (never required);
#  - precompiled headers of Google Test and Qt for the targets that include
#    them in many files (tests, windows), when XYLOR_PCH is on;
#  - unity builds where they are switched on (XYLOR_UNITY). The dev build
#    stays one file at a time, so a file that lacks an include fails there.
# xylor_apply_build_speed(), called once after every folder, reaches the
# targets each folder adds; a target opts out with the target property
# XYLOR_NO_PCH or XYLOR_NO_UNITY set to ON.

# Off by default: with GCC 12 one test file of dbtools_tests compiled against
# the precompiled Google Test and Qt headers grew to 14 GB of memory, enough
# for the out-of-memory killer on a shared machine.
option(XYLOR_PCH "Precompile the Google Test and Qt headers of tests and windows" OFF)
option(XYLOR_UNITY "Compile each target's files in batches (unity build)" OFF)
set(XYLOR_PCH_MIN_FILES 8 CACHE STRING "Precompiled headers for targets of at least this many files")

if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  find_program(XYLOR_CCACHE ccache)
  mark_as_advanced(XYLOR_CCACHE)
  if(XYLOR_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${XYLOR_CCACHE})
    if(NOT CMAKE_C_COMPILER_LAUNCHER)
      set(CMAKE_C_COMPILER_LAUNCHER ${XYLOR_CCACHE})
    endif()
  endif()
endif()
# The headers most files of a test or a window include, by what the target
# links (directly or through its libraries).
set(XYLOR_PCH_STD <algorithm> <functional> <map> <memory> <optional> <string> <vector>)
set(XYLOR_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(XYLOR_PCH_QT_CORE <QString> <QStringList> <QList> <QFile> <QDir> <QFileInfo> <QLocale>
                      <QDateTime> <QCoreApplication> <QRegularExpression> <QTemporaryDir>)
set(XYLOR_PCH_QT_SQL <QSqlDatabase> <QSqlQuery> <QSqlError> <QSqlRecord>)
set(XYLOR_PCH_QT_WIDGETS <QApplication> <QWidget> <QDialog> <QLabel> <QLineEdit> <QPushButton>
                         <QComboBox> <QCheckBox> <QMessageBox> <QVBoxLayout> <QHBoxLayout>
                         <QTableWidget>)
set(XYLOR_PCH_QT_TEST <QTest> <QSignalSpy>)

# The C++ files of `target` that are compiled (not headers).
function(xylor_cxx_source_count target out_var)
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(cpp|cc|cxx)$")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(${out_var} ${count} PARENT_SCOPE)
endfunction()

# Sets precompiled headers and unity builds on one target of the suite.
function(xylor_build_speed target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  xylor_cxx_source_count(${target} files)
  if(files EQUAL 0)
    return()
  endif()

  get_target_property(noUnity ${target} XYLOR_NO_UNITY)
  if(XYLOR_UNITY AND NOT noUnity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()

  # The precompiled header costs about two files of Qt Widgets and saves about
  # a quarter of each file (measured on dbtools_ui_tests): few files gain
  # nothing.
  get_target_property(noPch ${target} XYLOR_NO_PCH)
  if(NOT XYLOR_PCH OR noPch OR files LESS XYLOR_PCH_MIN_FILES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  if(sources MATCHES "\\.c(;|$)")
    return()  # C files cannot take C++ headers
  endif()
  xylor_link_closure(${target} reached)
  set(headers "")
  if("GTest::gtest" IN_LIST reached OR "GTest::gmock" IN_LIST reached)
    list(APPEND headers ${XYLOR_PCH_GTEST})
  endif()
  if("Qt6::Widgets" IN_LIST reached)
    list(APPEND headers ${XYLOR_PCH_QT_WIDGETS})
  endif()
  # Only tests and windows: libraries without them keep including what they
  # use themselves, checked file by file.
  if(NOT headers)
    return()
  endif()
  if("Qt6::Core" IN_LIST reached)
    list(APPEND headers ${XYLOR_PCH_QT_CORE})
    foreach(module IN ITEMS Sql Test)
      string(TOUPPER ${module} upper)
      if("Qt6::${module}" IN_LIST reached)
        list(APPEND headers ${XYLOR_PCH_QT_${upper}})
      endif()
    endforeach()
  endif()
  target_precompile_headers(${target} PRIVATE ${XYLOR_PCH_STD} ${headers})
  # ccache and precompiled headers do not go well together (a cached header
  # that no longer matches, files cut short): these targets compile without
  # it. On a fresh clone the headers save more than a cold cache would.
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(launcher MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "")
  endif()
endfunction()

# Applies xylor_build_speed to every target of the source tree.
function(xylor_apply_build_speed)
  xylor_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    xylor_build_speed(${target})
  endforeach()
endfunction()
