# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Arm Linux with Debian's cross tool chain
# (g++-aarch64-linux-gnu) and the arm64 libraries of a multiarch system
# (libprotobuf-dev:arm64, libgtest-dev:arm64; scripts/deps.sh cross).
# Programs built for the host (protoc) and header-only packages
# (fast_float) come from the host. Tests run under qemu-user.
#
#   cmake --preset aarch64 && cmake --build --preset aarch64 && ctest --preset aarch64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Libraries and headers from the target's multiarch directories (and the
# shared /usr/include, /usr/lib/cmake), programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
find_program(VANTOR_QEMU_AARCH64 qemu-aarch64)
if(VANTOR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOR_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
