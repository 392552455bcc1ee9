# Which folder's sources may include which: the layers of the suite, lowest
# first. A folder not named here (bench/, fuzz/, docs/) may include anything.
# The longest matching folder decides, so dbtools/ui/ has rules of its own.
set(XYLOR_LAYERS
  "common:common"
  "distlib:common distlib"
  "statistics:common distlib statistics"
  "sunpath:common sunpath"
  "model:common sunpath model"
  "dbtools:common dbtools"
  "dbtools/formats:common dbtools/formats"
  "dbtools/sqlite:common dbtools/formats dbtools/sqlite"
  "dbtools/connections:common dbtools/formats dbtools/sqlite dbtools/connections"
  "weather:common model dbtools/formats dbtools/sqlite weather"
  "weather/sql:common model dbtools/formats dbtools/sqlite dbtools/connections weather"
  "charttools/chart_files:common charttools/chart_files"
  "charttools:common statistics charttools"
  "dbtools/ui:common dbtools charttools"
  "modellib:common statistics model weather modellib"
  "maps:common model modellib maps"
  "json_processor:common modellib json_processor"
  "table_server:common dbtools modellib table_server"
  "sql_batch:common statistics model weather modellib dbtools sql_batch"
  "desktop:common statistics model weather charttools dbtools modellib desktop"
  "critical_values:common statistics charttools critical_values"
  "service:common model modellib maps json_processor service"
  "cli:common statistics model weather modellib maps charttools dbtools service cli")

# Folders whose every library stays free of Qt (numeric cores usable from any
# host process); xylor_add_library marks their libraries, and libraries of
# mixed folders say QT_FREE themselves.
set(XYLOR_QT_FREE_FOLDERS
  model statistics distlib sunpath charttools/chart_files charttools/statistics)

# Fails the configure naming the file, the include and the rule it breaks.
function(xylor_check_layers)
  set(faults "")
  foreach(rule IN LISTS XYLOR_LAYERS)
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 allowed)
    string(REPLACE " " ";" allowed "${allowed}")
    # Deeper rules take their files from this one.
    set(deeper "")
    foreach(other IN LISTS XYLOR_LAYERS)
      string(REGEX REPLACE ":.*" "" other "${other}")
      if(other MATCHES "^${folder}/")
        list(APPEND deeper "${other}")
      endif()
    endforeach()
    file(GLOB_RECURSE sources RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(source IN LISTS sources)
      set(skip FALSE)
      foreach(other IN LISTS deeper)
        if(source MATCHES "^${other}/")
          set(skip TRUE)
        endif()
      endforeach()
      if(skip)
        continue()
      endif()
      file(STRINGS ${PROJECT_SOURCE_DIR}/${source} includes REGEX "^#include \"[a-z_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
        set(ok FALSE)
        foreach(layer IN LISTS allowed)
          if(included MATCHES "^${layer}/")
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          string(APPEND faults "\n  ${source} includes ${included} (${folder}/ may include: ${allowed})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Includes across the layers:${faults}")
  endif()
endfunction()
