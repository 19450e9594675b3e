# SPDX-License-Identifier: MIT
# What the Windows build (cmake/mingw-w64-x86_64.cmake, the windows presets)
# adds: the application manifest as a resource, and wine to run the build's
# Windows programs on the Linux machine that builds them.

enable_language(RC)

# Windows programs built here run under wine, through build/wine/run
# (cmake/wine-run.in): ctest and GoogleTest's test discovery prepend it. The
# tests need it; a build of the tool alone goes without when wine is missing.
set(varnel_wine_missing "")
foreach(tool wine wineserver flock)
  string(TOUPPER ${tool} id)
  varnel_find_tool(VARNEL_${id} ${tool})
  if(NOT VARNEL_${id})
    set(varnel_wine_missing ${tool})
  endif()
endforeach()
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT varnel_wine_missing)
  # A prefix of the build's own, so that nothing of the user's ~/.wine is used or made.
  set(VARNEL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine/prefix)
  set(VARNEL_WINE_LOG ${PROJECT_BINARY_DIR}/wine/server.log)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${PROJECT_BINARY_DIR}/wine/run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(VARNEL_WINE_RUN ${PROJECT_BINARY_DIR}/wine/run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNEL_WINE_RUN})
endif()

# GoogleTest for Windows is built from its source, by default Debian's
# (package googletest), and the tests run under wine. Sets OUT to what the
# Windows tests lack, empty when nothing (for varnel_tests_wanted).
set(VARNEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for the Windows tests")
function(varnel_windows_tests_missing out)
  set(missing "")
  if(NOT EXISTS ${VARNEL_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt)
    varnel_tool_package(package GoogleTest-source)
    set(missing "no GoogleTest source in ${VARNEL_GOOGLETEST_SOURCE} (Debian package ${package}; "
      "or set VARNEL_GOOGLETEST_SOURCE)")
  elseif(varnel_wine_missing)
    varnel_tool_package(package ${varnel_wine_missing})
    set(missing "${varnel_wine_missing} not found (Debian package ${package})")
  elseif(NOT VARNEL_WINE_RUN)
    set(missing "the Windows tests run only in a cross build under wine")
  endif()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()
