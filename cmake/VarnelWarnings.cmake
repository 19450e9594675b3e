# SPDX-License-Identifier: MIT
# Warning options for every target the project builds, given only to the
# compilers that know them (GCC and Clang, for C and C++). Warnings become
# errors where CMAKE_COMPILE_WARNING_AS_ERROR is set (the dev, sanitize and
# clang presets), never in a plain or release build.

set(VARNEL_WARNING_OPTIONS
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-Wall$<SEMICOLON>-Wextra$<SEMICOLON>-Wpedantic>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>:-Wall$<SEMICOLON>-Wextra$<SEMICOLON>-Wpedantic>)

# Adds the warning options to each target built from sources in DIR and in
# the folders added below it, so targets added anywhere in the tree get them.
function(varnel_add_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${VARNEL_WARNING_OPTIONS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    varnel_add_warnings(${subdir})
  endforeach()
endfunction()
