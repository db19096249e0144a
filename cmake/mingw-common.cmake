set(CMAKE_SYSTEM_NAME Windows)
if(ZC_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

# The -posix compilers: gcc 12's -win32 variants have no std::thread.
set(CMAKE_C_COMPILER   /usr/bin/${ZC_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${ZC_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/${ZC_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${ZC_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${ZC_TRIPLET}-ranlib CACHE FILEPATH "")

# Cross-built dependencies (scripts/setup prints the folder). Passed on to try_compile projects too.
if(NOT ZC_DEPS_PREFIX AND DEFINED ENV{ZC_DEPS_PREFIX})
  set(ZC_DEPS_PREFIX "$ENV{ZC_DEPS_PREFIX}")
endif()
set(ZC_DEPS_PREFIX "${ZC_DEPS_PREFIX}" CACHE PATH "cross-built dependencies for ${ZC_TRIPLET}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZC_DEPS_PREFIX)

# Our prefix first: otherwise FindZLIB takes the system's zlib import library, which needs a
# zlib1.dll that real Windows does not have.
set(CMAKE_FIND_ROOT_PATH ${ZC_DEPS_PREFIX} /usr/${ZC_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static runtime: the binaries import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
