# SPDX-License-Identifier: MIT
# The packages of what the install rules install: `cpack -G DEB` in a release
# build (scripts/package does that and also writes the source tarball), and
# `cpack -G ZIP` in the Windows build.

set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR "the varnel authors")
set(CPACK_PACKAGE_CONTACT "${VARNEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lookup tables and routine for levels in decibels on small chips")
set(CPACK_PACKAGE_DESCRIPTION
"varnel writes the constants and three lookup tables with which firmware
turns a 32-bit unsigned quantity x (a sum of squares, a power, an energy)
into its level in decibels, 10*log10(x/x0dB), as a signed 16-bit word in
1/256 dB, for the two square roots of x given on its command line: where
the level is 0 dB and the highest level of interest. It writes them for
avra, for the GNU assembler (avr-gcc) or as portable C99.

The package also ships the lookup routine varnel_level in /usr/share/varnel:
AVR assembler for every AVR (with or without a hardware multiplier, and
above 64 KB of flash), in GNU and avra syntax, and portable C with the
header varnel.h. The routines and the files varnel writes can be put into
firmware without any notice.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY varnel)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The Windows zip, varnel-VERSION-windows-x86_64.zip, with a top folder of
  # that name: bin\varnel.exe, share\varnel\, the README and the licenses.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME varnel-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The source tarball comes from `git archive` in scripts/package, which takes
# only what the repository holds; the CPack source generator is not used.
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
