# SPDX-License-Identifier: Apache-2.0
# Install layout: the three filters where the scheduler looks for filters, the
# PPD where lpadmin -m and lpinfo -m find it, the printer stream's MIME type
# where CUPS reads MIME types, kzrasterinfo with the commands, the man pages.

# One of CUPS's own folders, asked of CUPS: pkg-config first (CUPS 2.5 ships
# cups.pc and no cups-config), then cups-config, then where Debian has it.
find_package(PkgConfig QUIET)
function(kz_cups_folder out pc_variable config_option fallback)
  set(folder "")
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(folder cups ${pc_variable})
  endif()
  if(folder STREQUAL "")
    execute_process(COMMAND cups-config ${config_option}
      OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
      set(folder "")
    endif()
  endif()
  if(folder STREQUAL "")
    set(folder "${fallback}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()
kz_cups_folder(kz_serverbin cups_serverbin --serverbin /usr/lib/cups)
kz_cups_folder(kz_cups_datadir cups_datadir --datadir /usr/share/cups)

set(KZ_CUPS_FILTERDIR "${kz_serverbin}/filter" CACHE PATH
  "Folder the filters are installed into: the scheduler's filter folder")
set(KZ_PPDDIR "${CMAKE_INSTALL_DATADIR}/ppd/korvu" CACHE PATH
  "Folder the PPD is installed into, relative to the prefix or absolute")
set(KZ_CUPS_MIMEDIR "${kz_cups_datadir}/mime" CACHE PATH
  "Folder the MIME type and conversion files are installed into: CUPS's mime folder")

# Both as absolute paths, as a configured install puts them.
function(kz_absolute_path out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()
kz_absolute_path(kz_filterdir "${KZ_CUPS_FILTERDIR}")
kz_absolute_path(kz_ppddir "${KZ_PPDDIR}")

# Component "filters": what a print server needs (cmake --install BUILD --component filters).
install(TARGETS ppmtokzraster kzprefilter kzmainfilter
  RUNTIME DESTINATION "${KZ_CUPS_FILTERDIR}" COMPONENT filters
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The output profile of monochrome jobs, data rather than a filter.
install(FILES "${KZ_MONOCHROME_PROFILE}" DESTINATION "${KZ_PROFILE_DIR}" COMPONENT filters
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# What the administrator looks at a queue's output with.
install(TARGETS kzrasterinfo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT filters)

# The bundled PPD names the main filter by its installed path.
set(kz_ppd_source "${PROJECT_SOURCE_DIR}/ppd/korvu-kz5100.ppd")
set(kz_ppd_built "${PROJECT_BINARY_DIR}/ppd/korvu-kz5100.ppd")
add_custom_command(OUTPUT "${kz_ppd_built}"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${kz_ppd_source}" "-DTARGET=${kz_ppd_built}"
          "-DMAIN_FILTER=${kz_filterdir}/kzmainfilter" "-DVERSION=${PROJECT_VERSION}"
          -P "${PROJECT_SOURCE_DIR}/cmake/configure-ppd.cmake"
  DEPENDS "${kz_ppd_source}" "${PROJECT_SOURCE_DIR}/cmake/configure-ppd.cmake" "${PROJECT_SOURCE_DIR}/debian/changelog"
  COMMENT "PPD for main filter ${kz_filterdir}/kzmainfilter")
add_custom_target(kz_ppd ALL DEPENDS "${kz_ppd_built}")
install(FILES "${kz_ppd_built}" DESTINATION "${KZ_PPDDIR}" COMPONENT filters
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The printer stream's MIME type and the conversion into it, so that the
# scheduler knows the type and cupsfilter -m application/vnd.korvu-kz finds a way there.
install(FILES "${PROJECT_SOURCE_DIR}/mime/kzfilters.types" "${PROJECT_SOURCE_DIR}/mime/kzfilters.convs"
  DESTINATION "${KZ_CUPS_MIMEDIR}" COMPONENT filters
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(kz_man "${PROJECT_SOURCE_DIR}/man")
install(FILES "${kz_man}/ppmtokzraster.1" "${kz_man}/kzprefilter.1" "${kz_man}/kzmainfilter.1" "${kz_man}/kzrasterinfo.1"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT filters)
install(FILES "${kz_man}/kzjobsettings.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT kzsettings)

# cmake --build BUILD --target uninstall removes what the last cmake --install
# of this build put in place (with the same DESTDIR), and the folders of ours
# that it leaves empty.
get_filename_component(kz_ppd_folder "${KZ_PPDDIR}" NAME)
add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt"
          "-DOWN_FOLDERS=${kz_ppd_folder}\;kzsettings" -P "${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake"
  COMMENT "Removing the files of the last install")
