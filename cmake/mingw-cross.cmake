# The part of the mingw-w64 cross toolchains that both widths share; KERVEL_MINGW_PREFIX names
# the compilers (i686-w64-mingw32 or x86_64-w64-mingw32).

# The win32-threads variants of the compilers: nothing in the library needs a threads runtime.
find_program(CMAKE_C_COMPILER NAMES ${KERVEL_MINGW_PREFIX}-gcc-win32 ${KERVEL_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${KERVEL_MINGW_PREFIX}-g++-win32 ${KERVEL_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${KERVEL_MINGW_PREFIX}-windres)
find_program(CMAKE_OBJDUMP NAMES ${KERVEL_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KERVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link only the libraries a target names, not the platform's default list of system DLLs.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C target")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ target")
