# dict_ding(<target> [INSTALL])
#
# The engine's notification sound: tools/make_ding.py writes Media/ding.wav into the
# folder of the target's executable after each build; with INSTALL the install step puts
# it beside the installed program (bin/Media/ding.wav). The default of the notification
# sound option is that file next to the program.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(dict_ding target)
  cmake_parse_arguments(ARG "INSTALL" "" "" ${ARGN})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make_ding.py $<TARGET_FILE_DIR:${target}>/Media/ding.wav
    COMMENT "Notification sound for ${target}")
  if(ARG_INSTALL)
    set(_ding ${CMAKE_CURRENT_BINARY_DIR}/${target}_Media/ding.wav)
    add_custom_command(OUTPUT ${_ding}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make_ding.py ${_ding}
      DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_ding.py)
    add_custom_target(${target}_ding ALL DEPENDS ${_ding})
    install(FILES ${_ding} DESTINATION bin/Media)
  endif()
endfunction()
