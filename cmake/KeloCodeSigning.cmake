# Authenticode signatures on what the Windows release ships (the three programs, Uninstall.exe,
# KeloSetup.exe), made with osslsigncode when the build is given a code signing certificate:
#   KELO_SIGNING_PKCS12                  the certificate, its chain and its key in one PKCS#12
#                                        file, or
#   KELO_SIGNING_CERTIFICATE and _KEY    the certificate (with its chain) and the key as PEM;
#   KELO_SIGNING_PASSWORD_FILE           optional: a file holding the key's password;
#   KELO_SIGNING_TIMESTAMP_URL           optional: an RFC 3161 time-stamping server, so that
#                                        signatures stay valid after the certificate expires.
# Only their paths enter the build; the files stay where the vendor keeps them, never in the
# repository. Sets KELO_SIGN_PROGRAM_SCRIPT (cmake -DFILE=<exe> -P <script> signs <exe> in
# place), empty when the build signs nothing.
set(KELO_SIGNING_PKCS12 "" CACHE FILEPATH "Code signing certificate and key (PKCS#12)")
set(KELO_SIGNING_CERTIFICATE "" CACHE FILEPATH "Code signing certificate and its chain (PEM)")
set(KELO_SIGNING_KEY "" CACHE FILEPATH "Private key of the code signing certificate (PEM)")
set(KELO_SIGNING_PASSWORD_FILE "" CACHE FILEPATH "File holding the signing key's password")
set(KELO_SIGNING_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server for the signatures")

set(KELO_SIGN_PROGRAM_SCRIPT "")
if(NOT KELO_SIGNING_PKCS12 AND NOT KELO_SIGNING_CERTIFICATE AND NOT KELO_SIGNING_KEY)
  message(STATUS "Code signing: none; the Windows programs and KeloSetup.exe are unsigned")
  return()
endif()
if(KELO_SIGNING_PKCS12 AND (KELO_SIGNING_CERTIFICATE OR KELO_SIGNING_KEY))
  message(FATAL_ERROR "Code signing: give either KELO_SIGNING_PKCS12 or KELO_SIGNING_CERTIFICATE "
    "with KELO_SIGNING_KEY, not both")
endif()
if(NOT KELO_SIGNING_PKCS12 AND NOT (KELO_SIGNING_CERTIFICATE AND KELO_SIGNING_KEY))
  message(FATAL_ERROR "Code signing: KELO_SIGNING_CERTIFICATE and KELO_SIGNING_KEY go together")
endif()
find_program(KELO_OSSLSIGNCODE osslsigncode)
if(NOT KELO_OSSLSIGNCODE)
  message(FATAL_ERROR "Code signing: osslsigncode is missing (Debian package osslsigncode)")
endif()

set(kelo_signing_arguments sign -h sha256 -n "Kelo")
foreach(setting PKCS12 CERTIFICATE KEY PASSWORD_FILE)
  set(file "${KELO_SIGNING_${setting}}")
  if(NOT file)
    continue()
  endif()
  file(REAL_PATH "${file}" file BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "Code signing: KELO_SIGNING_${setting} ${file} is not a file")
  endif()
  # A key in the work tree is one "git add" away from the repository; ignored folders (the
  # build folders) are outside it.
  string(FIND "${file}/" "${PROJECT_SOURCE_DIR}/" inside)
  if(inside EQUAL 0)
    execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" check-ignore -q "${file}"
      RESULT_VARIABLE not_ignored OUTPUT_QUIET ERROR_QUIET)
    if(not_ignored EQUAL 1)
      message(FATAL_ERROR "Code signing: KELO_SIGNING_${setting} ${file} is in the repository's "
        "work tree; keep the signing files outside it")
    endif()
  endif()
  set(option_PKCS12 -pkcs12)
  set(option_CERTIFICATE -certs)
  set(option_KEY -key)
  set(option_PASSWORD_FILE -readpass)
  list(APPEND kelo_signing_arguments ${option_${setting}} "${file}")
endforeach()
if(KELO_SIGNING_TIMESTAMP_URL)
  list(APPEND kelo_signing_arguments -ts "${KELO_SIGNING_TIMESTAMP_URL}")
endif()

set(KELO_SIGN_PROGRAM_SCRIPT ${PROJECT_BINARY_DIR}/sign-windows-program.cmake)
# Each argument quoted, whatever blanks the paths hold.
set(KELO_SIGNING_COMMAND "")
foreach(argument IN ITEMS "${KELO_OSSLSIGNCODE}" LISTS kelo_signing_arguments)
  string(APPEND KELO_SIGNING_COMMAND " [==[${argument}]==]")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/SignWindowsProgram.cmake.in ${KELO_SIGN_PROGRAM_SCRIPT}
  @ONLY)
message(STATUS "Code signing: with osslsigncode, ${KELO_SIGNING_PKCS12}${KELO_SIGNING_CERTIFICATE}")
