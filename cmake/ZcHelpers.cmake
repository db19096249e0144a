# Tests run only where the target's programs can run (x86_64 under wine64); the i686 build only
# compiles and links them.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(ZC_RUN_TESTS ON)
else()
  set(ZC_RUN_TESTS OFF)
endif()
option(ZC_WERROR "Treat warnings in project targets as errors" ON)

find_package(Python3 COMPONENTS Interpreter)

# A test program's cases run in one Wine process (tests/tools/gtest_batch.py), one ctest test per
# program: a Wine process costs more to start than most cases take to run. A program whose cases
# cannot share a process says PER_CASE: one ctest test and one process per case, named Suite.Case,
# each run by the same runner, which holds it to the same rule (a case that skips, or a process that
# ends before GoogleTest's count, fails it; a skip goes to the run's list). ZC_GTEST_PER_CASE=ON runs
# every program that way. scripts/test hands its -R and -E to the programs, so that a case name
# selects a case either way.
option(ZC_GTEST_PER_CASE "One Wine process per test case" OFF)
set(ZC_GTEST_PROGRAMS ${CMAKE_BINARY_DIR}/gtest-programs.txt)
if(ZC_RUN_TESTS)
  string(REPLACE ";" "\t" _zc_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  file(WRITE ${ZC_GTEST_PROGRAMS} "${_zc_emulator}\n")
endif()

# zc_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <ctest properties...>]
#              [PER_CASE])
# A TIMEOUT among the properties bounds each case, as when each had a process of its own.
function(zc_add_gtest name)
  cmake_parse_arguments(A "PER_CASE" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main)
  if(NOT ZC_RUN_TESTS)
    return()
  endif()
  # The properties one by one, as they were written: a value may be a list ("lock_a;lock_b"),
  # which cmake_parse_arguments would split into words. Each value goes on in brackets, whole;
  # TIMEOUT is kept apart, as the batch runner bounds each case with it.
  set(pairs "")
  set(case_timeout "")
  set(in_props OFF)
  set(prop "")
  math(EXPR last "${ARGC} - 1")
  foreach(k RANGE 1 ${last})
    set(arg "${ARGV${k}}")
    if(arg STREQUAL "PROPERTIES")
      set(in_props ON)
    elseif(arg STREQUAL "SOURCES" OR arg STREQUAL "LIBS" OR arg STREQUAL "PER_CASE")
      set(in_props OFF)
    elseif(in_props AND prop STREQUAL "")
      set(prop "${arg}")
    elseif(in_props)
      if(prop STREQUAL "TIMEOUT")
        set(case_timeout "${arg}")
      else()
        string(APPEND pairs " ${prop} [==[${arg}]==]")
      endif()
      set(prop "")
    endif()
  endforeach()
  if(case_timeout STREQUAL "")
    set(case_timeout 600)
  endif()
  if(A_PER_CASE OR ZC_GTEST_PER_CASE)
    set(cases_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
    zc_gtest_case_script(${name} ${cases_script} ${case_timeout})
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${cases_script})
    if(NOT pairs STREQUAL "")
      # The cases are known only when ctest runs: a script it reads after them gives them the
      # properties.
      set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
      file(WRITE ${props_file}
        "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${pairs})\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
    endif()
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/gtest_batch.py run
      --cases ${CMAKE_BINARY_DIR}/gtest-cases/${name}.txt --case-timeout $<TARGET_PROPERTY:${name},ZC_CASE_TIMEOUT>
      -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Each case keeps its own bound (the runner's); this only ends a program that keeps making
  # progress for longer than any of ours should. A selection (ZC_GTEST_REGEX, ZC_GTEST_EXCLUDE)
  # that takes none of the program's cases ends the runner with 77: not run, rather than a pass.
  set_tests_properties(${name} PROPERTIES TIMEOUT 7200 SKIP_RETURN_CODE 77)
  set_target_properties(${name} PROPERTIES ZC_CASE_TIMEOUT "${case_timeout}")
  if(NOT pairs STREQUAL "")
    cmake_language(EVAL CODE "set_tests_properties(${name} PROPERTIES${pairs})")
  endif()
  file(APPEND ${ZC_GTEST_PROGRAMS} "${name}\n")
endfunction()

# zc_gtest_case_script(<target> <file> <case timeout>): writes the ctest script that makes one test
# of each case of the program (tests/tools/gtest_batch.py discover). The cases are known only once the
# program is built, so ctest lists them when it reads the script (once per build of the program). A
# script that cannot list them makes one failing test named after the program.
function(zc_gtest_case_script name file case_timeout)
  set(command "")
  foreach(word ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/gtest_batch.py discover
      --cases ${CMAKE_BINARY_DIR}/gtest-cases/${name}.txt --out ${file}.tests --case-timeout ${case_timeout}
      --directory ${CMAKE_BINARY_DIR}/bin -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "execute_process(COMMAND${command} RESULT_VARIABLE listed)
if(listed EQUAL 0)
  include([==[${file}.tests]==])
else()
  add_test(${name} [==[${CMAKE_COMMAND}]==] -E false)
endif()
")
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

# zc_link_start_mark(<dir>): every program defined below dir makes the start-up mark by which the
# test runners tell a start that Wine lost from the program's own failure (tests/tools/start_mark.py).
# Called once every target exists, so that no program of the tests or benchmarks is left out.
function(zc_link_start_mark dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${t} PRIVATE zc_start_mark)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zc_link_start_mark(${sub})
  endforeach()
endfunction()
