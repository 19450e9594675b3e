# SPDX-License-Identifier: MIT
# What the Windows build (cmake/mingw-w64-x86_64.cmake, the windows presets)
# adds: the application manifest as a resource, and wine to run the build's
# Windows programs on the Linux machine that builds them.

enable_language(RC)

# Windows programs built here run under wine, through build/wine/run
# (cmake/wine-run.in): ctest and GoogleTest's test discovery prepend it.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VARNEL_WINE wine)
  find_program(VARNEL_WINESERVER wineserver)
  find_program(VARNEL_FLOCK flock)
  foreach(tool WINE WINESERVER FLOCK)
    if(NOT VARNEL_${tool})
      string(TOLOWER ${tool} name)
      set(package ${name})
      if(name STREQUAL "flock")
        set(package util-linux)
      elseif(name STREQUAL "wineserver")
        set(package "wine and wine64")
      endif()
      message(FATAL_ERROR "${name} not found: the Windows build runs its programs under wine "
        "(install the Debian package ${package})")
    endif()
  endforeach()
  # A prefix of the build's own, so that nothing of the user's ~/.wine is used or made.
  set(VARNEL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine/prefix)
  set(VARNEL_WINE_LOG ${PROJECT_BINARY_DIR}/wine/server.log)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${PROJECT_BINARY_DIR}/wine/run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(VARNEL_WINE_RUN ${PROJECT_BINARY_DIR}/wine/run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNEL_WINE_RUN})
endif()

# GoogleTest for Windows is built from its source, by default Debian's
# (package googletest). Sets OUT to whether the tests are built, following
# VARNEL_TESTS: ON needs the source, AUTO takes it when it is there.
set(VARNEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for the Windows tests")
function(varnel_windows_tests_wanted out)
  set(found OFF)
  if(EXISTS ${VARNEL_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt)
    set(found ON)
  endif()
  if(VARNEL_TESTS STREQUAL "AUTO")
    if(NOT found)
      message(STATUS "Tests are off: no GoogleTest source in ${VARNEL_GOOGLETEST_SOURCE} "
        "(Debian package googletest)")
    endif()
    set(${out} ${found} PARENT_SCOPE)
  elseif(VARNEL_TESTS)
    if(NOT found)
      message(FATAL_ERROR "The Windows tests build GoogleTest from ${VARNEL_GOOGLETEST_SOURCE}: install the "
        "Debian package googletest or set VARNEL_GOOGLETEST_SOURCE (or configure with -DVARNEL_TESTS=OFF)")
    endif()
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()
