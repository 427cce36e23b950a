# SPDX-License-Identifier: Apache-2.0
# Installs the library into a fresh prefix, builds a C tool against the installed
# package and runs it and the installed kzjobsettings on a fixture.
# Needs: BUILD_DIR, LIB_DIR (relative to the prefix), WORK_DIR, SOURCE_DIR (this folder),
# C_COMPILER, CXX_COMPILER.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(ppd ${SOURCE_DIR}/fixtures/kzsettings.ppd)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component kzsettings)
foreach(installed include/kzsettings.h bin/kzjobsettings ${LIB_DIR}/cmake/kzsettings/kzsettingsConfig.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run_step("consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run_step("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_step("consumer run" ${CMAKE_COMMAND} -E env PPD=${ppd} ${WORK_DIR}/consumer/consumer PageSize=A4)
if(NOT step_output STREQUAL "pageSize=2 paperWidth=595.28\n")
  message(FATAL_ERROR "consumer printed: ${step_output}")
endif()

run_step("installed kzjobsettings" ${CMAKE_COMMAND} -E env PPD=${ppd} ${prefix}/bin/kzjobsettings PageSize=A4)
if(NOT step_output MATCHES "^fillJobSettings=0\npageSize=A4 \\(2\\)\n")
  message(FATAL_ERROR "installed kzjobsettings printed: ${step_output}")
endif()
