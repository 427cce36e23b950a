# Install layout: the three filters where the scheduler looks for filters, the
# PPD where lpadmin -m and lpinfo -m find it, and kzrasterinfo with the commands.

execute_process(COMMAND cups-config --serverbin
  OUTPUT_VARIABLE kz_serverbin OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE kz_serverbin_result ERROR_QUIET)
if(NOT kz_serverbin_result EQUAL 0 OR kz_serverbin STREQUAL "")
  set(kz_serverbin /usr/lib/cups)
endif()
set(KZ_CUPS_FILTERDIR "${kz_serverbin}/filter" CACHE PATH
  "Folder the filters are installed into: the scheduler's filter folder")
set(KZ_PPDDIR "${CMAKE_INSTALL_DATADIR}/ppd/korvu" CACHE PATH
  "Folder the PPD is installed into, relative to the prefix or absolute")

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

# What the administrator looks at a queue's output with.
install(TARGETS kzrasterinfo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT filters)

# The bundled PPD names the main filter by its installed path.
set(kz_ppd_source "${PROJECT_SOURCE_DIR}/ppd/korvu-kz5100.ppd")
set(kz_ppd_built "${PROJECT_BINARY_DIR}/ppd/korvu-kz5100.ppd")
add_custom_command(OUTPUT "${kz_ppd_built}"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${kz_ppd_source}" "-DTARGET=${kz_ppd_built}"
          "-DMAIN_FILTER=${kz_filterdir}/kzmainfilter" -P "${PROJECT_SOURCE_DIR}/cmake/configure-ppd.cmake"
  DEPENDS "${kz_ppd_source}" "${PROJECT_SOURCE_DIR}/cmake/configure-ppd.cmake"
  COMMENT "PPD for main filter ${kz_filterdir}/kzmainfilter")
add_custom_target(kz_ppd ALL DEPENDS "${kz_ppd_built}")
install(FILES "${kz_ppd_built}" DESTINATION "${KZ_PPDDIR}" COMPONENT filters
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
