# SPDX-License-Identifier: MIT
# Installs the build once for the tests that use installed files, into an
# emptied folder so that no file of an earlier install survives:
#   cmake -DBUILD_DIR=... -DINSTALLED_DIR=... -P install_fixture.cmake
# INSTALLED_DIR/local is the layout of `cmake --install --prefix`,
# INSTALLED_DIR/root/usr that of the Debian package (prefix /usr under the
# DESTDIR INSTALLED_DIR/root, as CPack lays out the package's files).
foreach(var BUILD_DIR INSTALLED_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "install_fixture.cmake: ${var} is not set")
  endif()
endforeach()
# The folder is emptied: it must lie inside the build tree.
string(FIND "${INSTALLED_DIR}" "${BUILD_DIR}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "install_fixture.cmake: ${INSTALLED_DIR} is not inside ${BUILD_DIR}")
endif()

file(REMOVE_RECURSE "${INSTALLED_DIR}")
file(MAKE_DIRECTORY "${INSTALLED_DIR}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${INSTALLED_DIR}/local"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --prefix ${INSTALLED_DIR}/local failed: ${status}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${INSTALLED_DIR}/root"
                        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "DESTDIR=${INSTALLED_DIR}/root cmake --install --prefix /usr failed: ${status}")
endif()
