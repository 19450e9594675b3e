# SPDX-License-Identifier: MIT
# Toolchain file for the page's module (web/), WebAssembly for wasm32-wasi,
# built on Debian with clang, lld and wasi-libc (the group web of
# scripts/packages); the web preset uses it and scripts/web drives that:
#   cmake --preset web && cmake --build --preset web
# Only the module is built: the root CMakeLists.txt adds web/ and stops.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(VARNEL_WEB_MODULE ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# The smallest code (the build type MinSizeRel, with -Oz and the asserts kept),
# and nothing the page does not use: no exceptions, no RTTI.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")
set(CMAKE_C_FLAGS_MINSIZEREL -Oz CACHE STRING "C flags of the page's module")
set(CMAKE_CXX_FLAGS_MINSIZEREL -Oz CACHE STRING "C++ flags of the page's module")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
