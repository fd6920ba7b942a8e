# dict_library(<name> [DEPS <lib>...] [SYSLIBS <lib>...])
#
# One static library per folder: every *.cpp of the folder except the tests
# (*_test.cpp), the fuzz targets (*_fuzz.cpp) and programs (*_main.cpp).
# Each test file becomes an executable <name>_<File>_test registered with CTest
# (the target <name>_tests builds them all); each *_fuzz.cpp becomes a libFuzzer target when DICT_FUZZ is on.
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
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSLIBS} Threads::Threads)
  else()
    # a folder with headers only (or not yet any sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSLIBS} Threads::Threads)
  endif()
  if(DICT_TESTS AND _tests AND NOT DICT_FUZZ)
    # One test program per test file, so that one unfinished test file does not hold
    # up the others; ctest runs every test case in a process of its own.
    include(GoogleTest)
    foreach(t ${_tests})
      get_filename_component(_tn ${t} NAME_WE)
      set(_exe ${name}_${_tn})
      add_executable(${_exe} ${t})
      # string tables are object libraries: link them into the executable itself, never into a static library
      target_link_libraries(${_exe} PRIVATE ${name} ${ARG_TESTLIBS} dict_strings_common dict_testsupport dict_testlocale GTest::gtest_main GTest::gmock)
      gtest_discover_tests(${_exe}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                   ENVIRONMENT_MODIFICATION "DICT_TEST_BINARY_DIR=set:${CMAKE_BINARY_DIR}"
        TEST_PREFIX "${name}.")
      list(APPEND _exes ${_exe})
    endforeach()
    add_custom_target(${name}_tests DEPENDS ${_exes})
  endif()
  if(DICT_FUZZ)
    foreach(f ${_fuzz})
      get_filename_component(_fn ${f} NAME_WE)
      add_executable(${_fn} ${f})
      target_link_libraries(${_fn} PRIVATE ${name} dict_strings_common)
      target_link_options(${_fn} PRIVATE -fsanitize=fuzzer)
      # its seed inputs, written beside it at each build (the fuzz step reads them with the corpus)
      add_custom_command(TARGET ${_fn} POST_BUILD
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make_fuzz_seeds.py ${_fn} ${CMAKE_BINARY_DIR}/seeds/${_fn}
        COMMENT "Seed inputs of ${_fn}")
      set_property(GLOBAL APPEND PROPERTY DICT_FUZZ_TARGETS ${_fn})
    endforeach()
  endif()
endfunction()
