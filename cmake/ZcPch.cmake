# With mingw-w64 the Windows headers take most of a small translation unit's compile time (about
# 1.5 s of 2.4). They are precompiled once per set of compile options, in a donor target, and every
# target of the tree reuses that header instead of parsing them again, which a machine with few
# cores notices most. Only system headers go in: a change to one of ours must not rebuild the whole
# tree. ZC_PCH=OFF builds without.
option(ZC_PCH "Reuse precompiled Windows headers" ON)

# Not dshow.h: it also brings windowsx.h's macros and strsafe.h's deprecations into every unit.
set(ZC_PCH_HEADERS <windows.h> <ole2.h> <strmif.h>)

# zc_pch_donor(NAME [GTEST]): a donor takes the compile options of the directory it is made in, so
# each directory that changes the options (the tests build at -Og) makes its own. A GTEST donor
# also holds the test framework, for the targets that link it.
function(zc_pch_donor name)
  if(NOT ZC_PCH)
    return()
  endif()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// The donor of the precompiled headers.\n")
  add_library(${name} OBJECT ${src})
  set(headers ${ZC_PCH_HEADERS})
  if(ARGV1 STREQUAL "GTEST")
    list(APPEND headers <gtest/gtest.h>)
    target_link_libraries(${name} PRIVATE GTest::gtest)
    set_property(DIRECTORY PROPERTY ZC_PCH_GTEST_DONOR ${name})
  else()
    set_property(DIRECTORY PROPERTY ZC_PCH_DONOR ${name})
  endif()
  foreach(h ${headers})
    target_precompile_headers(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${h}>)
  endforeach()
endfunction()

# Every C++ target below dir reuses the donor of the nearest directory that made one. A target with
# options of its own (a sanitizer) would make GCC refuse the header: it keeps parsing.
function(zc_pch_apply dir donor gtest_donor)
  if(NOT ZC_PCH)
    return()
  endif()
  get_property(own DIRECTORY ${dir} PROPERTY ZC_PCH_DONOR)
  if(own)
    set(donor ${own})
  endif()
  get_property(own DIRECTORY ${dir} PROPERTY ZC_PCH_GTEST_DONOR)
  if(own)
    set(gtest_donor ${own})
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    if(t STREQUAL donor OR t STREQUAL gtest_donor)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(opts ${t} COMPILE_OPTIONS)
    if(opts MATCHES "sanitize")
      continue()
    endif()
    # A target with C sources (a type library's generated ones) would need a C header of the donor.
    get_target_property(srcs ${t} SOURCES)
    if(NOT srcs MATCHES "\\.(cpp|cc|cxx)(;|$)" OR srcs MATCHES "\\.c(;|$)")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(gtest_donor AND libs MATCHES "GTest::")
      target_precompile_headers(${t} REUSE_FROM ${gtest_donor})
    else()
      target_precompile_headers(${t} REUSE_FROM ${donor})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zc_pch_apply(${sub} ${donor} "${gtest_donor}")
  endforeach()
endfunction()
