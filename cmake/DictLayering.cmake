# The layering of the source tree, checked when CMake configures.
#
# Each top folder has a level; a library may link libraries of its own level or below, never
# of a level above it, and the two programs' folders at the same level stay apart: phone code
# never links engine code, nor engine code phone code.
#
#   0  platform              our layer in place of the Windows platform
#   1  interfaces, resources the automation interface, string tables and resource scripts
#   1  foundation            what both programs build on
#   2  engine, phone         the recorder and audio engine; the telephone server
#   3  tools, bench          programs beside the product
#   3  installer             setup and vantrel: the foundation and phone/'s product table only
#
# Libraries that link each other, directly or through others, break it too, at any level.
#
# Included from the top CMakeLists.txt: the check runs once every folder has been read, and a
# link against the rule fails the configure, naming both targets (a cycle, all of them). In script mode
# (cmake -P) only the functions are defined, for the rule's own test.

set(_DICT_LAYERING_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(DICT_LAYER_platform 0)
set(DICT_LAYER_interfaces 1)
set(DICT_LAYER_resources 1)
set(DICT_LAYER_foundation 1)
set(DICT_LAYER_engine 2)
set(DICT_LAYER_phone 2)
set(DICT_LAYER_tools 3)
set(DICT_LAYER_bench 3)
set(DICT_LAYER_installer 3)
# the one library of phone/ that the installer may link
set(DICT_INSTALLER_PHONE_TARGET phone_softinst)

# dict_layering_fault(<from folder> <to folder> <out> [<linked target>])
# Sets out to the reason a target of the first top folder may not link one of the second,
# or to an empty string when it may.
function(dict_layering_fault from to out)
  set(_target "${ARGV3}")
  set(_fault "")
  if(NOT DEFINED DICT_LAYER_${from})
    set(_fault "the folder ${from}/ has no place in the layering (cmake/DictLayering.cmake)")
  elseif(NOT DEFINED DICT_LAYER_${to})
    set(_fault "the folder ${to}/ has no place in the layering (cmake/DictLayering.cmake)")
  elseif(DICT_LAYER_${to} GREATER DICT_LAYER_${from})
    set(_fault "${from}/ is below ${to}/")
  elseif(NOT from STREQUAL to AND (from STREQUAL "phone" OR from STREQUAL "engine")
         AND (to STREQUAL "phone" OR to STREQUAL "engine"))
    set(_fault "phone code and engine code stay apart")
  elseif(from STREQUAL "installer" AND to STREQUAL "engine")
    set(_fault "the installer never links engine code")
  elseif(from STREQUAL "installer" AND to STREQUAL "phone" AND NOT _target STREQUAL DICT_INSTALLER_PHONE_TARGET)
    set(_fault "the installer links only the product table of phone/ (${DICT_INSTALLER_PHONE_TARGET})")
  endif()
  set(${out} "${_fault}" PARENT_SCOPE)
endfunction()

# dict_link_cycles(<out> <library>...)
# Sets out to the cycles among the libraries ("a -> b -> a", one entry each), from the links
# each has to the others in the global property DICT_LINKS_<library>; empty when there are none.
# Libraries that link each other, even through others, have no order in which they can be
# built on: one of them has to give up what it takes from the other.
function(dict_link_cycles out)
  set_property(GLOBAL PROPERTY _DICT_CYCLES "")
  foreach(_lib ${ARGN})
    set_property(GLOBAL PROPERTY _DICT_WALK_${_lib} "")
  endforeach()
  foreach(_lib ${ARGN})
    _dict_walk_links(${_lib} "")
  endforeach()
  get_property(_cycles GLOBAL PROPERTY _DICT_CYCLES)
  set(${out} "${_cycles}" PARENT_SCOPE)
endfunction()

# One step of the depth-first walk of dict_link_cycles: a link back to a library still on the
# path closes a cycle.
function(_dict_walk_links lib path)
  get_property(_state GLOBAL PROPERTY _DICT_WALK_${lib})
  if(_state STREQUAL "done")
    return()
  endif()
  if(_state STREQUAL "open")
    list(FIND path ${lib} _at)
    list(SUBLIST path ${_at} -1 _cycle)
    list(APPEND _cycle ${lib})
    string(REPLACE ";" " -> " _text "${_cycle}")
    set_property(GLOBAL APPEND PROPERTY _DICT_CYCLES "${_text}")
    return()
  endif()
  set_property(GLOBAL PROPERTY _DICT_WALK_${lib} open)
  get_property(_links GLOBAL PROPERTY DICT_LINKS_${lib})
  set(_next ${path})
  list(APPEND _next ${lib})
  foreach(_l ${_links})
    _dict_walk_links(${_l} "${_next}")
  endforeach()
  set_property(GLOBAL PROPERTY _DICT_WALK_${lib} done)
endfunction()

# The top folder of a path inside the source tree; empty outside it.
function(_dict_top_folder path out)
  file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${path}")
  if(_rel MATCHES "^\\.\\." OR IS_ABSOLUTE "${_rel}")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/.*" "" _top "${_rel}")
  set(${out} "${_top}" PARENT_SCOPE)
endfunction()

function(_dict_targets_of dir out)
  get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _dict_targets_of("${_sub}" _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Checks every library of the tree against the rule; FATAL_ERROR with all the faults found.
function(dict_check_layering)
  _dict_targets_of("${PROJECT_SOURCE_DIR}" _targets)
  set(_faults "")
  set(_libraries "")
  foreach(_t ${_targets})
    get_target_property(_dir ${_t} SOURCE_DIR)
    _dict_top_folder("${_dir}" _from)
    if(NOT _from)
      continue()
    endif()
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "LIBRARY$")
      continue() # programs, tests and fuzz targets put the libraries together
    endif()
    list(APPEND _libraries ${_t})
    set_property(GLOBAL PROPERTY DICT_LINKS_${_t} "")
    set(_links "")
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_links ${_t} LINK_LIBRARIES)
    endif()
    get_target_property(_ilinks ${_t} INTERFACE_LINK_LIBRARIES)
    foreach(_l ${_links} ${_ilinks})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
      if(NOT _l OR NOT TARGET ${_l})
        continue() # system libraries, link options and generator expressions
      endif()
      get_target_property(_imported ${_l} IMPORTED)
      if(_imported)
        continue()
      endif()
      get_target_property(_ldir ${_l} SOURCE_DIR)
      _dict_top_folder("${_ldir}" _to)
      if(NOT _to)
        continue()
      endif()
      set_property(GLOBAL APPEND PROPERTY DICT_LINKS_${_t} ${_l})
      dict_layering_fault(${_from} ${_to} _why ${_l})
      if(_why)
        list(APPEND _faults "  ${_t} (${_from}/) links ${_l} (${_to}/): ${_why}")
      endif()
    endforeach()
  endforeach()
  dict_link_cycles(_cycles ${_libraries})
  foreach(_c ${_cycles})
    list(APPEND _faults "  ${_c}: libraries that link each other")
  endforeach()
  if(_faults)
    list(REMOVE_DUPLICATES _faults)
    string(REPLACE ";" "\n" _text "${_faults}")
    message(FATAL_ERROR "The layering of the source tree is broken:\n${_text}")
  endif()
  if(DICT_TESTS AND NOT DICT_FUZZ)
    add_test(NAME layering.RuleCases COMMAND ${CMAKE_COMMAND} -P "${_DICT_LAYERING_DIR}/DictLayering_test.cmake")
  endif()
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL dict_check_layering)
endif()
