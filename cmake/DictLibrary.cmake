# dict_library(<name> [DEPS <lib>...] [SYSLIBS <lib>...])
#
# One static library per folder: every *.cpp of the folder except the tests
# (*_test.cpp), the fuzz targets (*_fuzz.cpp) and programs (*_main.cpp).
# The tests of the folder become one executable <name>_tests registered with
# CTest; each *_fuzz.cpp becomes a libFuzzer target when DICT_FUZZ is on.
function(dict_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSLIBS;TESTLIBS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_src "")
  set(_tests "")
  set(_fuzz "")
  foreach(f ${_all})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND _fuzz ${f})
    elseif(f MATCHES "_main\\.cpp$")
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSLIBS} Threads::Threads)
  if(DICT_TESTS AND _tests AND NOT DICT_FUZZ)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TESTLIBS} dict_testsupport GTest::gtest_main GTest::gmock)
    include(GoogleTest)
    gtest_discover_tests(${name}_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DICT_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
      TEST_PREFIX "${name}.")
  endif()
  if(DICT_FUZZ)
    foreach(f ${_fuzz})
      get_filename_component(_fn ${f} NAME_WE)
      add_executable(${_fn} ${f})
      target_link_libraries(${_fn} PRIVATE ${name})
      target_link_options(${_fn} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY DICT_FUZZ_TARGETS ${_fn})
    endforeach()
  endif()
endfunction()
