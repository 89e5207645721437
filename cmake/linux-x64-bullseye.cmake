# Linux x86-64 modules that load on glibc 2.31 (Debian 11, Ubuntu 20.04) and
# later: Debian 11's gcc 10, C library and CUPS headers, which
# scripts/linux-sysroots.sh puts beside the system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/bullseye-folder.cmake)
set(CMAKE_SYSROOT ${BULLSEYE}/toolchain)
set(CMAKE_C_COMPILER ${BULLSEYE}/toolchain/usr/bin/x86_64-linux-gnu-gcc-10)
set(CMAKE_CXX_COMPILER ${BULLSEYE}/toolchain/usr/bin/x86_64-linux-gnu-g++-10)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
