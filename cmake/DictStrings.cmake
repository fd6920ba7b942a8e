# dict_strings(<target> <folder>)
#
# Every *.txt of the folder is a string table file (format in tools/genstrings.py).
# Together they become an object library whose object registers the table when
# the program starts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(dict_strings target folder)
  file(GLOB _files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.txt)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/genstrings.py ${_out} ${_files}
    DEPENDS ${_files} ${PROJECT_SOURCE_DIR}/tools/genstrings.py
    COMMENT "String table ${target}")
  add_library(${target} OBJECT ${_out})
  target_link_libraries(${target} PUBLIC platform_base)
endfunction()
