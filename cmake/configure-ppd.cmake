# SPDX-License-Identifier: Apache-2.0
# Writes a copy of a PPD whose *KVMainFilter names the given main filter and,
# with VERSION, whose *FileVersion and the version closing its *NickName are
# that version (so that an upgrade's PPD differs where the scheduler and the
# PPD updater look).
#   cmake -DSOURCE=in.ppd -DTARGET=out.ppd -DMAIN_FILTER=/path/kzmainfilter [-DVERSION=1.2.3] -P configure-ppd.cmake
foreach(var SOURCE TARGET MAIN_FILTER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "configure-ppd.cmake needs -D${var}=...")
  endif()
endforeach()
if(MAIN_FILTER MATCHES "[\"\\\r\n]")
  message(FATAL_ERROR "main filter path cannot hold quotes, backslashes or line breaks: ${MAIN_FILTER}")
endif()

file(READ "${SOURCE}" ppd)
string(REGEX MATCHALL "\n\\*KVMainFilter: \"[^\"\r\n]*\"" lines "${ppd}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${SOURCE} must have exactly one *KVMainFilter line, not ${count}")
endif()
string(REGEX REPLACE "\n\\*KVMainFilter: \"[^\"\r\n]*\"" "\n*KVMainFilter: \"${MAIN_FILTER}\"" ppd "${ppd}")
if(DEFINED VERSION)
  if(NOT VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "version must be dotted numbers: ${VERSION}")
  endif()
  foreach(pattern "\n\\*FileVersion: \"[^\"\r\n]*\"" "\n\\*NickName: \"[^\"\r\n]*, kzfilters [0-9.]+\"")
    string(REGEX MATCHALL "${pattern}" lines "${ppd}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${SOURCE} must have exactly one line matching ${pattern}, not ${count}")
    endif()
  endforeach()
  string(REGEX REPLACE "\n\\*FileVersion: \"[^\"\r\n]*\"" "\n*FileVersion: \"${VERSION}\"" ppd "${ppd}")
  string(REGEX REPLACE "\n(\\*NickName: \"[^\"\r\n]*, kzfilters )[0-9.]+\"" "\n\\1${VERSION}\"" ppd "${ppd}")
endif()
file(WRITE "${TARGET}" "${ppd}")
