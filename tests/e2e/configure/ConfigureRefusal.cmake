cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE=... -DWORK=... -DOPENSSL=... -P ConfigureRefusal.cmake
# Configures the `default` preset once per case in a fresh build folder and expects it to
# stop with the case's message; then once with a good key, which must configure.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(make_key name)
  execute_process(COMMAND ${OPENSSL} genpkey ${ARGN} -out ${WORK}/${name}-private.pem
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${OPENSSL} pkey -in ${WORK}/${name}-private.pem -pubout
    -out ${WORK}/${name}.pem RESULT_VARIABLE failed_too)
  if(failed OR failed_too)
    message(FATAL_ERROR "openssl cannot make the ${name} key")
  endif()
endfunction()
make_key(rsa -algorithm RSA -pkeyopt rsa_keygen_bits:2048)
make_key(p384 -algorithm EC -pkeyopt ec_paramgen_curve:P-384)
make_key(p256 -algorithm EC -pkeyopt ec_paramgen_curve:P-256)
# A P-256 key whose point is off the curve: one base64 character of the point changed.
file(READ ${WORK}/p256.pem pem)
string(FIND "${pem}" "\n" body_start)
math(EXPR at "${body_start} + 1 + 50")
string(SUBSTRING "${pem}" ${at} 1 character)
if(character STREQUAL "A")
  set(other "B")
else()
  set(other "A")
endif()
math(EXPR after "${at} + 1")
string(SUBSTRING "${pem}" 0 ${at} head)
string(SUBSTRING "${pem}" ${after} -1 tail)
file(WRITE ${WORK}/off-curve.pem "${head}${other}${tail}")

set(not_p256 "is not an ECDSA P-256 public key")
# A key build is trusted as a release: with test settings it is refused unless it says it is
# not for release.
set(key ${WORK}/p256.pem)
set(cases
  "no-key||KELO_UPDATE_PUBLIC_KEY is not set"
  "rsa|${WORK}/rsa.pem|${not_p256}"
  "p384|${WORK}/p384.pem|${not_p256}"
  "private|${WORK}/p256-private.pem|is not one PEM public key"
  "off-curve|${WORK}/off-curve.pem|holds no valid ECDSA P-256 point"
  "seams|${key}|the test seams \\(KELO_TEST_SEAMS=ON\\)|-DKELO_TEST_SEAMS=ON"
  "update-http|${key}|plain http \\(KELO_UPDATE_URL_SCHEME=http\\)|-DKELO_UPDATE_URL_SCHEME=http"
  "crash-http|${key}|plain http \\(KELO_CRASH_REPORT_URL_SCHEME=http\\)|-DKELO_CRASH_REPORT_URL_SCHEME=http"
  "update-127|${key}|a host on this machine \\(KELO_UPDATE_HOST=127.0.0.1:18484\\)|-DKELO_UPDATE_HOST=127.0.0.1:18484"
  "update-127-other|${key}|a host on this machine \\(KELO_UPDATE_HOST=127.8.9.10\\)|-DKELO_UPDATE_HOST=127.8.9.10"
  "crash-localhost|${key}|a host on this machine \\(KELO_CRASH_REPORT_HOST=LocalHost.:8080\\)|-DKELO_CRASH_REPORT_HOST=LocalHost.:8080"
  "crash-v6|${key}|a host on this machine \\(KELO_CRASH_REPORT_HOST=\\[::1\\]:18485\\)|-DKELO_CRASH_REPORT_HOST=[::1]:18485"
  "crash-v4-in-v6|${key}|a host on this machine|-DKELO_CRASH_REPORT_HOST=[::ffff:127.0.0.1]")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 key)
  list(GET fields 2 expected)
  set(arguments --preset default -B ${WORK}/build-${name})
  if(key)
    list(APPEND arguments -DKELO_UPDATE_PUBLIC_KEY=${key})
  endif()
  list(LENGTH fields count)
  if(count GREATER 3)
    list(GET fields 3 setting)
    list(APPEND arguments ${setting})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${arguments} WORKING_DIRECTORY ${SOURCE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # The message is wrapped at blanks; compare it as one line.
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  if(result EQUAL 0 OR NOT flat MATCHES "CMake Error" OR NOT flat MATCHES "${expected}")
    message(SEND_ERROR "${name}: configure ended with ${result} without \"${expected}\":\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: refused with \"${expected}\"")
  endif()
endforeach()

# With the publisher's P-256 key the shipped build configures, signed and over https.
execute_process(COMMAND ${CMAKE_COMMAND} --preset default -B ${WORK}/build-signed
    -DKELO_UPDATE_PUBLIC_KEY=${WORK}/p256.pem
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(STRINGS ${WORK}/build-signed/CMakeCache.txt schemes REGEX "^KELO_[A-Z_]+_URL_SCHEME:")
if(NOT result EQUAL 0 OR NOT output MATCHES "Updates: signed" OR NOT schemes STREQUAL
   "KELO_CRASH_REPORT_URL_SCHEME:STRING=https;KELO_UPDATE_URL_SCHEME:STRING=https")
  message(SEND_ERROR "signed: configure ended with ${result}, schemes ${schemes}:\n${output}")
  math(EXPR failures "${failures} + 1")
endif()

# A test or demo build says so, and then configures with all of them; a host that only looks
# like one of this machine's is none.
execute_process(COMMAND ${CMAKE_COMMAND} --preset default -B ${WORK}/build-not-for-release
    -DKELO_UPDATE_PUBLIC_KEY=${key} -DKELO_NOT_FOR_RELEASE=ON -DKELO_TEST_SEAMS=ON
    -DKELO_UPDATE_URL_SCHEME=http -DKELO_UPDATE_HOST=127.0.0.1:18484
    -DKELO_CRASH_REPORT_URL_SCHEME=http -DKELO_CRASH_REPORT_HOST=localhost:18485
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(SEND_ERROR "not-for-release: configure ended with ${result}:\n${output}")
  math(EXPR failures "${failures} + 1")
endif()
foreach(host update.127.0.0.1.example.net localhost.example.net 1270.0.0.1 [::10])
  execute_process(COMMAND ${CMAKE_COMMAND} --preset default -B ${WORK}/build-signed
      -DKELO_UPDATE_PUBLIC_KEY=${key} -DKELO_UPDATE_HOST=${host}
    WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "host ${host}: configure ended with ${result}:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures} of the cases did not end as expected")
endif()
file(REMOVE_RECURSE ${WORK})
