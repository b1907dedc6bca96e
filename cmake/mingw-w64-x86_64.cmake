# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#         -DMORVENIX_WITH_QT=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVENIX_MINGW x86_64-w64-mingw32)
# The posix thread model first: its C++ library has std::thread and std::mutex.
find_program(CMAKE_C_COMPILER NAMES ${MORVENIX_MINGW}-gcc-posix ${MORVENIX_MINGW}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MORVENIX_MINGW}-g++-posix ${MORVENIX_MINGW}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MORVENIX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVENIX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own libraries are linked in, so a program runs without the
# MinGW DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
