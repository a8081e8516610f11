# A key pair made once per build tree for the tests: test programs embed its public half
# (the build setting of a signed build), tests sign lists with its private half.
find_program(KELO_OPENSSL openssl REQUIRED)
set(KELO_TEST_KEY_DIR ${PROJECT_BINARY_DIR}/test-update-key)
set(KELO_TEST_UPDATE_PRIVATE_KEY ${KELO_TEST_KEY_DIR}/private.pem)
set(KELO_TEST_UPDATE_PUBLIC_KEY ${KELO_TEST_KEY_DIR}/public.pem)
if(NOT EXISTS ${KELO_TEST_UPDATE_PUBLIC_KEY})
  file(MAKE_DIRECTORY ${KELO_TEST_KEY_DIR})
  execute_process(
    COMMAND ${KELO_OPENSSL} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
            -out ${KELO_TEST_UPDATE_PRIVATE_KEY}
    COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${KELO_TEST_UPDATE_PRIVATE_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
  execute_process(
    COMMAND ${KELO_OPENSSL} pkey -in ${KELO_TEST_UPDATE_PRIVATE_KEY} -pubout
            -out ${KELO_TEST_UPDATE_PUBLIC_KEY}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
# Programs built with the test key land here, under their shipped names.
set(KELO_SIGNED_BIN_DIR ${PROJECT_BINARY_DIR}/bin-signed)
