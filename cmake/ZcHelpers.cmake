# Tests run only where the target's programs can run (x86_64 under wine64); the i686 build only
# compiles and links them.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(ZC_RUN_TESTS ON)
else()
  set(ZC_RUN_TESTS OFF)
endif()
option(ZC_WERROR "Treat warnings in project targets as errors" ON)

find_package(Python3 COMPONENTS Interpreter)

# zc_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <ctest properties...>])
function(zc_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main)
  if(ZC_RUN_TESTS)
    if(A_PROPERTIES)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin PROPERTIES ${A_PROPERTIES})
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    endif()
  endif()
endfunction()

# zc_add_pytest(<name> SCRIPT <file.py> [ARGS <args...>] [DEPENDS <targets...>] [PROPERTIES <...>])
# DEPENDS names the programs the script runs (they must be targets defined before). The script gets ZC_WINE_RUN (the emulator), ZC_BIN_DIR (built programs), ZC_SOURCE_DIR and
# ZC_BUILD_DIR in its environment.
function(zc_add_pytest name)
  cmake_parse_arguments(A "" "SCRIPT" "ARGS;DEPENDS;PROPERTIES" ${ARGN})
  foreach(t ${A_DEPENDS})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "zc_add_pytest(${name}): no target ${t}")
    endif()
  endforeach()
  if(NOT ZC_RUN_TESTS)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${A_SCRIPT} ${A_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "ZC_WINE_RUN=${CMAKE_CROSSCOMPILING_EMULATOR};ZC_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZC_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZC_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 300)
  if(A_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${A_PROPERTIES})
  endif()
endfunction()
