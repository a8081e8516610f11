cmake_minimum_required(VERSION 3.25)
# cmake -DSCRIPT=check-shipped-programs.sh -DBIN=folder "-DARGUMENTS=a|b" "-DEXPECTED=line|line"
#   -P ExpectFindings.cmake
# Runs the shipped-programs check on a test build's programs, which carry a test hook and talk
# plain http to servers on this machine: the check must fail and report each expected line.
string(REPLACE "|" ";" ARGUMENTS "${ARGUMENTS}")
string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
execute_process(COMMAND bash ${SCRIPT} ${ARGUMENTS} ${BIN}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "The check said:\n${output}${errors}")
set(failures 0)
if(NOT result EQUAL 1)
  message(SEND_ERROR "the check ended with ${result}, not 1")
  set(failures 1)
endif()
string(REPLACE "\n" ";" lines "${output}")
foreach(expected IN LISTS EXPECTED)
  if(NOT expected IN_LIST lines)
    message(SEND_ERROR "the check did not report \"${expected}\"")
    set(failures 1)
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "the check missed a mark of the test build")
endif()
