# Cross build for 32-bit Windows, the shipping target. Compiled and linked only: this kernel runs no
# 32-bit code, so there is no emulator and no test run.
set(ZC_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
