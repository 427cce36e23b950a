# SPDX-License-Identifier: Apache-2.0
# Install folders. On Debian and its derivatives libraries and CMake package
# files belong in the multiarch folder (lib/x86_64-linux-gnu) under any prefix;
# GNUInstallDirs picks it only when the build is configured for /usr, so a
# build configured for /usr/local and installed with --prefix /usr would put
# them into lib/.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

# kzrender, which the filters and the printer application run: a program of
# the package's own, not one for users or the scheduler.
set(KZ_HELPER_DIR "lib/kzfilters" CACHE PATH "Folder of kzrender, relative to the prefix or absolute")
