# dict_strings(<target> <strings.txt>)
#
# A string table file holds one string a line: the id, one blank, and the text
# as a C string literal in double quotes ("Unknown error."); lines starting with
# "#" and empty lines are skipped. It becomes an object library whose object
# registers the table when the program starts.
function(dict_strings target file)
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_src})
  file(STRINGS ${_src} _lines ENCODING UTF-8)
  set(_body "")
  foreach(line IN LISTS _lines)
    if(line MATCHES "^[ \t]*$" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+) (\".*\")$")
      message(FATAL_ERROR "${file}: bad string line: ${line}")
    endif()
    string(APPEND _body "    {${CMAKE_MATCH_1}u, ${CMAKE_MATCH_2}},\n")
  endforeach()
  file(WRITE ${_out}.tmp "// Generated from ${file}; edit that file.\n#include \"StringTable.h\"\n\nnamespace {\nconst dict::StringEntry kEntries[] = {\n${_body}};\nconst dict::StringTableRegistrar kRegistrar(kEntries, sizeof kEntries / sizeof kEntries[0]);\n} // namespace\n")
  file(COPY_FILE ${_out}.tmp ${_out} ONLY_IF_DIFFERENT)
  add_library(${target} OBJECT ${_out})
  target_link_libraries(${target} PUBLIC platform_base)
endfunction()
