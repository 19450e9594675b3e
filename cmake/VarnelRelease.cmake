# SPDX-License-Identifier: MIT
# Release data derived from the project version and CHANGELOG.md: the release
# date, the manual page, the Debian copyright file and the Debian changelog.
# Generated files go to ${PROJECT_BINARY_DIR}/doc/.

# Configure again when the files read here change.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/LICENSES/MIT-0.txt)

set(VARNEL_MAINTAINER "the varnel authors <varnel@example.org>" CACHE STRING
  "Maintainer named in the package and its changelog: Name <address>")

# The date of the CHANGELOG.md section of this version, "## [1.1.0] - 2026-12-22";
# "unreleased" when the changelog has no dated section for it yet.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md varnel_release_heading
  REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(varnel_release_heading)
  string(REGEX REPLACE ".* - " "" VARNEL_RELEASE_DATE "${varnel_release_heading}")
else()
  set(VARNEL_RELEASE_DATE unreleased)
  message(STATUS "CHANGELOG.md has no dated section for ${PROJECT_VERSION}: the manual page is dated \"unreleased\"")
endif()

# varnel_write_if_changed is in cmake/VarnelTools.cmake, included before this file.

# Compresses SOURCE into SOURCE.gz at build time, without name or time stamp
# in the header so that two builds give the same bytes.
function(varnel_gzip target source)
  varnel_find_tool(VARNEL_GZIP gzip)
  if(NOT VARNEL_GZIP)
    varnel_tool_package(package gzip)
    message(FATAL_ERROR "gzip not found: install the Debian package ${package}")
  endif()
  add_custom_command(OUTPUT ${source}.gz
    COMMAND ${VARNEL_GZIP} -9 -n -k -f ${source}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
  add_custom_target(${target} ALL DEPENDS ${source}.gz)
endfunction()

# Manual page: SOURCE with @PROJECT_VERSION@ and @VARNEL_RELEASE_DATE@ filled
# in, compressed; VARNEL_MANUAL_PAGE names the compressed page.
function(varnel_manual_page source name)
  configure_file(${source} ${PROJECT_BINARY_DIR}/doc/${name} @ONLY)
  varnel_gzip(varnel_manual_page ${PROJECT_BINARY_DIR}/doc/${name})
  set(VARNEL_MANUAL_PAGE ${PROJECT_BINARY_DIR}/doc/${name}.gz PARENT_SCOPE)
endfunction()

# The holder of a license file's copyright line, with its year:
# "Copyright (c) 2026 the varnel authors" gives "2026 the varnel authors".
function(varnel_license_holder file out)
  file(STRINGS ${file} line REGEX "^Copyright " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" holder "${line}")
  if(holder STREQUAL "")
    message(FATAL_ERROR "${file} has no copyright line")
  endif()
  set(${out} "${holder}" PARENT_SCOPE)
endfunction()

# The text of a license file after its copyright line, in the form of a
# Debian copyright file: each line indented by one space, empty lines as " .".
function(varnel_license_body file out)
  file(STRINGS ${file} lines)
  set(body "")
  set(seen_copyright OFF)
  foreach(line IN LISTS lines)
    if(NOT seen_copyright)
      if(line MATCHES "^Copyright ")
        set(seen_copyright ON)
      endif()
    elseif(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" body "${body}")
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# Debian copyright file (machine-readable format): the tool under MIT, what
# goes into firmware under MIT-0, both texts taken from the license files.
varnel_license_body(${PROJECT_SOURCE_DIR}/LICENSE varnel_mit)
varnel_license_body(${PROJECT_SOURCE_DIR}/LICENSES/MIT-0.txt varnel_mit0)
varnel_license_holder(${PROJECT_SOURCE_DIR}/LICENSE varnel_mit_holder)
varnel_license_holder(${PROJECT_SOURCE_DIR}/LICENSES/MIT-0.txt varnel_mit0_holder)
set(VARNEL_COPYRIGHT ${PROJECT_BINARY_DIR}/doc/copyright)
varnel_write_if_changed(${VARNEL_COPYRIGHT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: varnel
Upstream-Contact: ${VARNEL_MAINTAINER}

Files: *
Copyright: ${varnel_mit_holder}
License: MIT

Files: avr/* c/* include/* examples/*
Copyright: ${varnel_mit0_holder}
License: MIT-0
Comment: Everything that goes into firmware. The files varnel writes belong
 to whoever runs it and carry no license condition.

License: MIT
${varnel_mit}
License: MIT-0
${varnel_mit0}")

# Day of the week of an ISO date, as the three letters of RFC 2822.
function(varnel_weekday date out)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  # Zeller's congruence: 0 is Saturday.
  math(EXPR h "(${d} + (13 * (${m} + 1)) / 5 + ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400) % 7")
  set(names Sat Sun Mon Tue Wed Thu Fri)
  list(GET names ${h} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The first version released as a Debian package: the package's changelog
# starts there, earlier versions are only in CHANGELOG.md.
set(VARNEL_FIRST_PACKAGE_VERSION 1.1.0)

# Debian changelog of the package, one entry per dated section of CHANGELOG.md
# from VARNEL_FIRST_PACKAGE_VERSION on:
# "- " items become "  * " items, their continuation lines stay under them,
# "### Kind" headings are kept as "  Kind:" lines above their first item,
# HTML comments and empty sections are dropped.
function(varnel_debian_changelog out)
  file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(result "")
  set(entry "")
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## \\[([^]]+)\\] - (([0-9]+)-([0-9]+)-([0-9]+))$")
      string(APPEND result "${entry}${trailer}")
      set(version ${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_2})
      set(year ${CMAKE_MATCH_3})
      set(day ${CMAKE_MATCH_5})
      math(EXPR month_index "${CMAKE_MATCH_4} - 1")
      list(GET months ${month_index} month)
      set(entry "")
      set(trailer "")
      if(NOT version VERSION_LESS VARNEL_FIRST_PACKAGE_VERSION)
        varnel_weekday(${date} weekday)
        # Releases of one day keep their order in the package's changelog:
        # the time of day is the version, major:minor:patch.
        string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${version}")
        set(clock "")
        foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
          if(part LESS 10)
            set(part "0${part}")
          endif()
          list(APPEND clock ${part})
        endforeach()
        string(REPLACE ";" ":" clock "${clock}")
        set(entry "varnel (${version}) unstable; urgency=medium\n")
        set(heading "")
        set(trailer "\n -- ${VARNEL_MAINTAINER}  ${weekday}, ${day} ${month} ${year} ${clock} +0000\n\n")
      endif()
    elseif(line MATCHES "^## ")
      string(APPEND result "${entry}${trailer}")
      set(entry "")
      set(trailer "")
    elseif(trailer STREQUAL "")
    elseif(line MATCHES "^### (.*)$")
      set(heading "\n  ${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^- (.*)$")
      string(APPEND entry "${heading}  * ${CMAKE_MATCH_1}\n")
      set(heading "")
    elseif(line MATCHES "^  +(.*)$")
      string(APPEND entry "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  string(APPEND result "${entry}${trailer}")
  string(REGEX REPLACE "\n\n$" "\n" result "${result}")
  string(REPLACE "<semicolon>" ";" result "${result}")
  varnel_write_if_changed(${out} "${result}")
endfunction()

varnel_debian_changelog(${PROJECT_BINARY_DIR}/doc/changelog)
varnel_gzip(varnel_debian_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
set(VARNEL_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.gz)
