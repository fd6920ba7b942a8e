# dict_resources(<target> <folder>)
#
# Every *.rc of the folder is a resource script (the form is described in tools/genrc.py):
# dialogs, menus, accelerator tables, icons and bitmaps. Together they become an object
# library whose object registers them with the window layer when the program starts;
# link it into executables. Its include path has the folder, so the program's C++ code
# includes the same id header as the scripts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(dict_resources target folder)
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB _scripts CONFIGURE_DEPENDS ${_dir}/*.rc)
  file(GLOB _inputs CONFIGURE_DEPENDS ${_dir}/*)
  # the platform's constants the scripts may name (styles, messages, keys, menu flags)
  file(GLOB _defs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/ui/*.h)
  list(PREPEND _defs ${PROJECT_SOURCE_DIR}/platform/base/WinTypes.h ${PROJECT_SOURCE_DIR}/platform/base/Keyboard.h)
  set(_defargs "")
  foreach(h ${_defs})
    list(APPEND _defargs --defs ${h})
  endforeach()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/genrc.py -o ${_out} ${_defargs} ${_scripts}
    DEPENDS ${_inputs} ${_defs} ${PROJECT_SOURCE_DIR}/tools/genrc.py
    COMMENT "Resources ${target}")
  add_library(${target} OBJECT ${_out})
  target_link_libraries(${target} PUBLIC platform_ui)
  target_include_directories(${target} PUBLIC ${_dir})
endfunction()
