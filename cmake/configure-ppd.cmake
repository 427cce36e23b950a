# Writes a copy of a PPD whose *KVMainFilter names the given main filter.
#   cmake -DSOURCE=in.ppd -DTARGET=out.ppd -DMAIN_FILTER=/path/kzmainfilter -P configure-ppd.cmake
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
file(WRITE "${TARGET}" "${ppd}")
