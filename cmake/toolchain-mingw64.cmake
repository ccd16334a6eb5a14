# Cross-compiling for 64-bit Windows with MinGW-w64 (posix thread model).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The C++ runtime is linked statically, so that the DLLs and programs need
# nothing but the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARDEL_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix drivers name the thread model explicitly (std::mutex needs it).
find_program(CMAKE_C_COMPILER NAMES ${VARDEL_MINGW_PREFIX}-gcc-posix ${VARDEL_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VARDEL_MINGW_PREFIX}-g++-posix ${VARDEL_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VARDEL_MINGW_PREFIX}-windres REQUIRED)

# Packages for the target only: pkg-config of the MinGW tree, not the host's.
find_program(PKG_CONFIG_EXECUTABLE NAMES ${VARDEL_MINGW_PREFIX}-pkg-config)

set(CMAKE_FIND_ROOT_PATH /usr/${VARDEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine on the build machine.
find_program(VARDEL_WINE NAMES wine)
if(VARDEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARDEL_WINE})
endif()
