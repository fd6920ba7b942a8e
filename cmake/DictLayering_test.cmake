# The layering rule's cases (cmake -P cmake/DictLayering_test.cmake): which top folder may link which.
include(${CMAKE_CURRENT_LIST_DIR}/DictLayering.cmake)

set(_failed 0)
# from, to, and whether the link is allowed
foreach(_case
    "platform;platform;yes" "foundation;platform;yes" "engine;foundation;yes" "engine;platform;yes"
    "phone;foundation;yes" "phone;interfaces;yes" "interfaces;platform;yes" "resources;platform;yes"
    "tools;phone;yes" "bench;engine;yes" "engine;engine;yes" "phone;phone;yes"
    "platform;foundation;no" "platform;resources;no" "foundation;engine;no" "foundation;phone;no"
    "phone;engine;no" "engine;phone;no" "engine;tools;no" "phone;bench;no" "somewhere;platform;no"
    "platform;somewhere;no" "installer;foundation;yes" "installer;platform;yes" "installer;engine;no"
    "installer;phone;no" "foundation;installer;no" "phone;installer;no")
  list(GET _case 0 _from)
  list(GET _case 1 _to)
  list(GET _case 2 _allowed)
  dict_layering_fault(${_from} ${_to} _why)
  if(_allowed STREQUAL "yes" AND _why)
    message(SEND_ERROR "${_from}/ -> ${_to}/ should be allowed: ${_why}")
    set(_failed 1)
  elseif(_allowed STREQUAL "no" AND NOT _why)
    message(SEND_ERROR "${_from}/ -> ${_to}/ should be refused")
    set(_failed 1)
  endif()
endforeach()
# the installer reaches phone/ through the product table alone
dict_layering_fault(installer phone _why phone_softinst)
if(_why)
  message(SEND_ERROR "installer/ -> phone_softinst should be allowed: ${_why}")
  set(_failed 1)
endif()
# libraries that link each other, directly or through a third, are a cycle; a library linked
# by two others is none
set_property(GLOBAL PROPERTY DICT_LINKS_view options audio)
set_property(GLOBAL PROPERTY DICT_LINKS_options view audio)
set_property(GLOBAL PROPERTY DICT_LINKS_audio "")
set_property(GLOBAL PROPERTY DICT_LINKS_app view options)
dict_link_cycles(_cycles app view options audio)
if(NOT _cycles STREQUAL "view -> options -> view")
  message(SEND_ERROR "the cycle of view and options: found '${_cycles}'")
  set(_failed 1)
endif()
set_property(GLOBAL PROPERTY DICT_LINKS_a b)
set_property(GLOBAL PROPERTY DICT_LINKS_b c)
set_property(GLOBAL PROPERTY DICT_LINKS_c a)
dict_link_cycles(_cycles a b c)
if(NOT _cycles STREQUAL "a -> b -> c -> a")
  message(SEND_ERROR "the cycle through a third: found '${_cycles}'")
  set(_failed 1)
endif()
set_property(GLOBAL PROPERTY DICT_LINKS_options audio)
dict_link_cycles(_cycles app view options audio)
if(_cycles)
  message(SEND_ERROR "no cycle among app, view, options and audio: found '${_cycles}'")
  set(_failed 1)
endif()
if(_failed)
  message(FATAL_ERROR "layering rule cases failed")
endif()
