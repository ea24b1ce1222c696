# The wall between the two libraries is a path rule: every source of lumetra_engine lies under
# engine/, every source of lumetra_gui under gui/ (or is generated, or is the resource file), and no
# engine source includes a file under gui/ or a header of a toolkit module the engine does not link
# (Widgets, OpenGL, Svg). The compiler already refuses the plain module forms (<QWidget>) because
# those modules are not on the engine's include path; this catches the module-qualified forms
# (<QtWidgets/QWidget>) and GUI headers that would compile without them.
# Inside the engine the includes follow the road: the photo model (image/) comes before the HDR
# step, and it and the decoders (input/) come before the result output, the batch and the road;
# neither includes anything of what comes after it.
# (The master-frame maker in input/ writes its frame with output/'s TIFF writer, so input/ may
# include output/.)
# Run with -DSOURCE_DIR=... -DBINARY_DIR=... -DENGINE_LIST=... -DGUI_LIST=... (lists written by
# file(GENERATE)); sources generated into BINARY_DIR are not checked.
file(STRINGS "${ENGINE_LIST}" engine_sources)
# Each rule: a folder of engine/, then the folders of engine/ its sources do not include.
set(flow_rules "image:hdr|output|batch|road" "input:batch|road")
file(STRINGS "${GUI_LIST}" gui_sources)
set(failures "")
foreach(src IN LISTS gui_sources)
  if(src MATCHES "^${BINARY_DIR}/")
    continue()
  endif()
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${src}")
  if(rel MATCHES "^(gui/|resources/|\\.\\./)" OR NOT rel MATCHES "\\.(h|cpp)$")
    continue()
  endif()
  list(APPEND failures "${rel}: a source of lumetra_gui outside gui/")
endforeach()
foreach(src IN LISTS engine_sources)
  if(NOT src MATCHES "\\.(h|cpp)$" OR NOT EXISTS "${src}" OR src MATCHES "^${BINARY_DIR}/")
    continue()
  endif()
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${src}")
  if(rel MATCHES "^\\.\\./")
    continue()
  endif()
  if(NOT rel MATCHES "^engine/")
    list(APPEND failures "${rel}: a source of lumetra_engine outside engine/")
  endif()
  set(later "")
  foreach(rule IN LISTS flow_rules)
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 folders)
    if(rel MATCHES "^engine/${folder}/")
      set(later "${folders}")
    endif()
  endforeach()
  file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "<Qt(Widgets|OpenGL|OpenGLExtensions|Svg)/" OR line MATCHES "<Qt(Widgets|OpenGL|Svg)>"
       OR line MATCHES "\"gui/")
      list(APPEND failures "${rel}: ${line}")
    elseif(later AND line MATCHES "\"engine/(${later})/")
      list(APPEND failures "${rel}: ${line} (against the flow)")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The engine/GUI wall is broken:\n  ${text}")
endif()
list(LENGTH engine_sources count)
message(STATUS "${count} engine sources lie under engine/ and include no widget code")
