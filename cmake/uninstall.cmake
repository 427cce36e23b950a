# SPDX-License-Identifier: Apache-2.0
# Removes the files an install wrote, as listed in its manifest, and then
# those of the listed folders (by name) that it leaves empty.
#   cmake -DMANIFEST=install_manifest.txt -DOWN_FOLDERS="korvu;kzsettings" -P uninstall.cmake
# The manifest holds the paths without DESTDIR: run it with the install's DESTDIR.
cmake_minimum_required(VERSION 3.18)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: no ${MANIFEST} (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(folders "")
foreach(installed IN LISTS files)
  set(file "$ENV{DESTDIR}${installed}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  get_filename_component(name "${folder}" NAME)
  if(name IN_LIST OWN_FOLDERS AND IS_DIRECTORY "${folder}")
    # rmdir leaves a folder that still holds anything.
    execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
      message(STATUS "Removing ${folder}")
    endif()
  endif()
endforeach()
