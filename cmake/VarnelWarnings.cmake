# SPDX-License-Identifier: MIT
# Warning options for every target the project builds, given only to the
# compilers that know them (GCC and Clang, for C and C++). Warnings become
# errors where CMAKE_COMPILE_WARNING_AS_ERROR is set (the dev, sanitize and
# clang presets), never in a plain or release build. Included before any
# target is added, so every target of the tree gets them.

add_compile_options(
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-Wall$<SEMICOLON>-Wextra$<SEMICOLON>-Wpedantic>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>:-Wall$<SEMICOLON>-Wextra$<SEMICOLON>-Wpedantic>)
