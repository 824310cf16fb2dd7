# 64-bit big-endian SPARC V9 Linux with Debian's cross toolchain; programs run
# under qemu-sparc64, which finds the target's libc and loader through -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR sparc64)

set(MORVU_TARGET_TRIPLE sparc64-linux-gnu)
set(MORVU_TARGET_ROOT /usr/${MORVU_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${MORVU_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MORVU_TARGET_TRIPLE}-g++)

# Libraries and headers come from the target tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH ${MORVU_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-sparc64 -L ${MORVU_TARGET_ROOT} CACHE STRING
    "Runs target programs on this machine")
set(MORVU_BINUTILS_HOST ${MORVU_TARGET_TRIPLE} CACHE STRING
    "Host triple for the binutils configure (empty: build for the build machine)")
