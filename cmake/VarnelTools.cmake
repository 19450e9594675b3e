# SPDX-License-Identifier: MIT
# The programs the build, the tests and the benchmarks look for, and the Debian
# package of each, which scripts/tool-packages lists once; the switch that
# builds the tests or not; and writing a generated file only when it changes.

set(VARNEL_TOOL_PACKAGES_FILE ${CMAKE_CURRENT_LIST_DIR}/../scripts/tool-packages)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARNEL_TOOL_PACKAGES_FILE})
file(STRINGS ${VARNEL_TOOL_PACKAGES_FILE} varnel_tool_package_lines REGEX "^[^#]")

# Sets OUT to the Debian package of NAME (a program or a file) from
# scripts/tool-packages; a name it lacks stops the configuration, so that every
# message about a missing tool can name its package.
function(varnel_tool_package out name)
  foreach(line IN LISTS varnel_tool_package_lines)
    if(line MATCHES "^([^ ]+) +([^ ]+)$" AND CMAKE_MATCH_1 STREQUAL name)
      set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${name} has no Debian package in scripts/tool-packages: add a line \"${name} PACKAGE\"")
endfunction()

# Finds the program NAME into the cache variable VAR, or the file NAME with
# FILE (then ARGS are find_file's, e.g. PATHS ... NO_DEFAULT_PATH), and leaves
# VAR empty where it is missing, so that code given it as a definition tests for
# "". A missing tool is no configuration error: the test that needs it fails
# and names its package.
function(varnel_find_tool var name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "FILE" "" "")
  varnel_tool_package(package ${name})
  if(arg_FILE)
    find_file(${var} ${name} ${arg_UNPARSED_ARGUMENTS})
  else()
    find_program(${var} ${name} ${arg_UNPARSED_ARGUMENTS})
  endif()
  if(NOT ${var})
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

# Writes CONTENT to FILE only when it differs, so an unchanged file keeps its time stamp.
function(varnel_write_if_changed file content)
  file(WRITE ${file}.new "${content}")
  configure_file(${file}.new ${file} COPYONLY)
  file(REMOVE ${file}.new)
endfunction()

# The table of scripts/tool-packages as C++ initialisers ({"NAME", "PACKAGE"},
# one a line) in FILE, for missing_tool (sim/host_process.cpp).
function(varnel_write_tool_package_table file)
  set(rows "")
  foreach(line IN LISTS varnel_tool_package_lines)
    if(NOT line MATCHES "^([^ ]+) +([^ ]+)$")
      message(FATAL_ERROR "scripts/tool-packages: not NAME PACKAGE: ${line}")
    endif()
    string(APPEND rows "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\"},\n")
  endforeach()
  varnel_write_if_changed(${file} "// Written by CMake from scripts/tool-packages.\n${rows}")
endfunction()

# Sets OUT to whether the tests are built, following VARNEL_TESTS, given what
# they lack (MISSING, empty when nothing): ON needs everything and stops the
# configuration naming what is missing, AUTO builds them when nothing is
# missing and says in one line why not otherwise, OFF builds the tool alone.
function(varnel_tests_wanted out missing)
  if(VARNEL_TESTS STREQUAL "AUTO")
    if(missing)
      message(STATUS "Tests are off: ${missing}")
      set(${out} OFF PARENT_SCOPE)
    else()
      set(${out} ON PARENT_SCOPE)
    endif()
  elseif(VARNEL_TESTS)
    if(missing)
      message(FATAL_ERROR "The tests cannot be built: ${missing} "
        "(or configure with -DVARNEL_TESTS=OFF for the tool alone)")
    endif()
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()
