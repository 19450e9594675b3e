# SPDX-License-Identifier: MIT
# Install rules of the ways in that build systems look for: the CMake package
# in share/cmake/varnel/ (searched by find_package under every prefix on
# CMAKE_PREFIX_PATH, also in a cross build, which does not search the host's
# lib/<arch>) and varnel.pc in share/pkgconfig/ (the file names no library, so
# it is the same for every architecture).
include(CMakePackageConfigHelpers)

set(VARNEL_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/varnel)
# The config file finds the tool and share/varnel from its own place.
file(RELATIVE_PATH VARNEL_CONFIG_EXE "/prefix/${VARNEL_CMAKE_DIR}" "/prefix/${CMAKE_INSTALL_BINDIR}/varnel")
file(RELATIVE_PATH VARNEL_CONFIG_ROUTINE_DIR "/prefix/${VARNEL_CMAKE_DIR}" "/prefix/${CMAKE_INSTALL_DATADIR}/varnel")
configure_file(${PROJECT_SOURCE_DIR}/cmake/varnelConfig.cmake.in ${PROJECT_BINARY_DIR}/install-config/varnelConfig.cmake
  @ONLY)
# ARCH_INDEPENDENT: a cross build (avr-gcc, 2-byte pointers) takes the host
# package as well; the tool runs on the host whatever the target.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varnelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/install-config/varnelConfig.cmake ${PROJECT_BINARY_DIR}/varnelConfigVersion.cmake
  DESTINATION ${VARNEL_CMAKE_DIR})
# The AVR toolchain file in share/varnel/cmake/, which names the package beside it.
file(RELATIVE_PATH VARNEL_TOOLCHAIN_PACKAGE_DIR "/prefix/${CMAKE_INSTALL_DATADIR}/varnel/cmake" "/prefix/${VARNEL_CMAKE_DIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/avr-gcc.cmake.in ${PROJECT_BINARY_DIR}/install-config/avr-gcc.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install-config/avr-gcc.cmake DESTINATION ${CMAKE_INSTALL_DATADIR}/varnel/cmake)

# The same package in the build tree (varnel_DIR=the build folder): the tool
# where the build puts it, and share/varnel laid out as installed. The avra
# spelling is the committed copy, which a test holds equal to the derived one.
get_target_property(varnel_exe_dir varnel RUNTIME_OUTPUT_DIRECTORY)
if(NOT varnel_exe_dir)
  set(varnel_exe_dir ${PROJECT_BINARY_DIR})
endif()
file(RELATIVE_PATH VARNEL_CONFIG_EXE ${PROJECT_BINARY_DIR} ${varnel_exe_dir}/varnel)
set(VARNEL_CONFIG_ROUTINE_DIR share/varnel)
foreach(file ${VARNEL_ROUTINE_FILES})
  get_filename_component(name ${file} NAME)
  configure_file(${PROJECT_SOURCE_DIR}/${file} ${PROJECT_BINARY_DIR}/share/varnel/${name} COPYONLY)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/varnelConfig.cmake.in ${PROJECT_BINARY_DIR}/varnelConfig.cmake @ONLY)
set(VARNEL_TOOLCHAIN_PACKAGE_DIR ../../..)
configure_file(${PROJECT_SOURCE_DIR}/cmake/avr-gcc.cmake.in ${PROJECT_BINARY_DIR}/share/varnel/cmake/avr-gcc.cmake @ONLY)

# varnel.pc names absolute folders: it is written at install time, for the
# prefix that `cmake --install --prefix` (or CPack) installs into.
set(VARNEL_PC_PREFIX @VARNEL_PC_PREFIX@)
configure_file(${PROJECT_SOURCE_DIR}/cmake/varnel.pc.in ${PROJECT_BINARY_DIR}/varnel.pc.in @ONLY)
# Each destination gets a folder of its own in the build tree, so that installs
# into several prefixes at once (the tests do that) never share a file.
install(CODE "
  set(VARNEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 varnel_pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(varnel_pc \"${PROJECT_BINARY_DIR}/pkgconfig/\${varnel_pc_dir}/varnel.pc\")
  configure_file(\"${PROJECT_BINARY_DIR}/varnel.pc.in\" \"\${varnel_pc}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/pkgconfig\" TYPE FILE
    FILES \"\${varnel_pc}\")
")
