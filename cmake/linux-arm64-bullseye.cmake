# Linux arm64 modules that load on glibc 2.31 (Debian 11, Raspberry Pi OS 11)
# and later: Debian 11's aarch64 cross gcc 10 and C library from
# scripts/linux-sysroots.sh, the machine's aarch64 binutils, and the CUPS
# headers of Debian 11's arm64 libcups2-dev.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/bullseye-folder.cmake)
set(CMAKE_SYSROOT ${BULLSEYE}/toolchain)
set(CMAKE_C_COMPILER ${BULLSEYE}/toolchain/usr/bin/aarch64-linux-gnu-gcc-10)
set(CMAKE_CXX_COMPILER ${BULLSEYE}/toolchain/usr/bin/aarch64-linux-gnu-g++-10)
# Debian 11's cross binutils are not fetched; the machine's take their place.
set(CMAKE_C_FLAGS_INIT "-B/usr/aarch64-linux-gnu/bin/")
set(CMAKE_CXX_FLAGS_INIT "-B/usr/aarch64-linux-gnu/bin/")
set(CUPS_INCLUDE_DIR ${BULLSEYE}/arm64/usr/include CACHE PATH "CUPS headers")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
