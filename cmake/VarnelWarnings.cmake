# SPDX-License-Identifier: MIT
# Warning options for every target the project builds, given only to the
# compilers that know them (GCC and Clang, for C and C++). Warnings become
# errors where CMAKE_COMPILE_WARNING_AS_ERROR is set (the dev, sanitize and
# clang presets), never in a plain or release build. Included before any
# target is added, so every target of the tree gets them.

add_compile_options(
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-Wall$<SEMICOLON>-Wextra$<SEMICOLON>-Wpedantic>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>:-Wall$<SEMICOLON>-Wextra$<SEMICOLON>-Wpedantic>)

# With AddressSanitizer (the sanitize preset, -O1) GCC's -Wmaybe-uninitialized
# warns inside the standard library (std::function in <regex>) where nothing
# is uninitialized; the builds without the sanitizer keep the warning.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-maybe-uninitialized>
    $<$<COMPILE_LANG_AND_ID:C,GNU>:-Wno-maybe-uninitialized>)
endif()
