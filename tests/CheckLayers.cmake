# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DLAYERS=build/layers.txt -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
# Fails when a library links what its layer may not: gui and cli -> core -> store, text, fsys,
# audio; audio -> fsys;
# store -> id3 -> codec; id3, store and codec link no Qt at all, fsys neither; nothing but gui
# links Qt Widgets or Gui. With -DSOURCES, also when a file of id3/ includes a header of file I/O:
# the tag library parses and renders bytes, and only the store library reaches files.

set(forbidden_codec "quarn_id3,quarn_store,quarn_text,quarn_fsys,quarn_core,quarn_cli,quarn_gui")
set(forbidden_id3 "quarn_store,quarn_text,quarn_fsys,quarn_core,quarn_cli,quarn_gui")
set(forbidden_store "quarn_text,quarn_core,quarn_cli,quarn_gui")
set(forbidden_text "quarn_id3,quarn_store,quarn_fsys,quarn_core,quarn_cli,quarn_gui,Qt6::Widgets,Qt6::Gui")
set(forbidden_fsys "quarn_id3,quarn_store,quarn_text,quarn_core,quarn_cli,quarn_gui")
set(forbidden_audio "quarn_id3,quarn_store,quarn_text,quarn_core,quarn_cli,quarn_gui")
set(forbidden_core "quarn_cli,quarn_gui,Qt6::Widgets,Qt6::Gui")
set(forbidden_cli "quarn_gui,Qt6::Widgets,Qt6::Gui")

set(rules
  "quarn_codec|${forbidden_codec}|no-qt"
  "quarn_id3|${forbidden_id3}|no-qt"
  "quarn_store|${forbidden_store}|no-qt"
  "quarn_fsys|${forbidden_fsys}|no-qt"
  "quarn_text|${forbidden_text}|"
  "quarn_audio|${forbidden_audio}|no-qt"
  "quarn_core|${forbidden_core}|"
  "quarn_cli|${forbidden_cli}|"
  "quarn-m3u-cli|${forbidden_cli}|")

file(STRINGS "${LAYERS}" lines)
set(failures 0)
set(checked 0)
foreach(line ${lines})
  string(FIND "${line}" "=" eq)
  string(SUBSTRING "${line}" 0 ${eq} target)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${line}" ${from} -1 closure)
  string(REPLACE "," ";" closure "${closure}")
  foreach(rule ${rules})
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 ruleTarget)
    if(NOT ruleTarget STREQUAL target)
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    list(GET parts 1 forbiddenText)
    string(REPLACE "," ";" forbidden "${forbiddenText}")
    list(LENGTH parts count)
    set(noQt FALSE)
    if(count GREATER 2)
      list(GET parts 2 flag)
      if(flag STREQUAL "no-qt")
        set(noQt TRUE)
      endif()
    endif()
    foreach(lib ${closure})
      if(lib IN_LIST forbidden OR (noQt AND lib MATCHES "^Qt[0-9]*::"))
        message(SEND_ERROR "${target} links ${lib}, which its layer may not")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(DEFINED SOURCES)
  file(GLOB tagLibraryFiles "${SOURCES}/id3/*.cpp" "${SOURCES}/id3/*.h")
  foreach(file ${tagLibraryFiles})
    file(STRINGS "${file}" includes REGEX "^#include <(fcntl\\.h|unistd\\.h|sys/stat\\.h|fstream|cstdio|stdio\\.h)>")
    if(includes)
      message(SEND_ERROR "${file} does file I/O: ${includes}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no library checked: ${LAYERS} is empty or unreadable")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} forbidden links")
endif()
message(STATUS "${checked} libraries keep to their layers")
