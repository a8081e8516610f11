# The public key the programs verify update lists with: what a shipped build must have, and
# the one form the programs can use.

# A SubjectPublicKeyInfo of an uncompressed P-256 point always starts with these 27 bytes
# (the id-ecPublicKey and prime256v1 identifiers, the bit string's header, 0x04): in base64,
# the first 36 characters of the PEM body, which holds 91 bytes in all.
set(KELO_P256_KEY_PREFIX "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")

# kelo_check_update_public_key(pem_file): stops configure unless pem_file holds one PEM ECDSA
# P-256 public key (uncompressed point), the only kind the programs verify signatures with;
# any other key (RSA, another curve) would refuse every list at run time.
function(kelo_check_update_public_key pem_file)
  if(NOT EXISTS "${pem_file}" OR IS_DIRECTORY "${pem_file}")
    message(FATAL_ERROR "KELO_UPDATE_PUBLIC_KEY: ${pem_file} is not a file")
  endif()
  file(READ "${pem_file}" text)
  set(problem "")
  if(NOT text MATCHES "^-----BEGIN PUBLIC KEY-----\r?\n([A-Za-z0-9+/=\r\n]+)-----END PUBLIC KEY-----\r?\n?$")
    set(problem "is not one PEM public key (\"-----BEGIN PUBLIC KEY-----\" ... \"-----END PUBLIC KEY-----\")")
  else()
    string(REGEX REPLACE "[\r\n]" "" body "${CMAKE_MATCH_1}")
    string(LENGTH "${body}" length)
    if(NOT body MATCHES "^${KELO_P256_KEY_PREFIX}" OR NOT length EQUAL 124)
      set(problem "is not an ECDSA P-256 public key (an RSA key or another curve cannot verify the lists)")
    endif()
  endif()
  if(problem STREQUAL "")
    # The point itself must lie on the curve; the openssl command knows, where it is at hand.
    find_program(KELO_OPENSSL openssl)
    if(KELO_OPENSSL)
      execute_process(COMMAND ${KELO_OPENSSL} pkey -pubin -in ${pem_file} -noout -pubcheck
        RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(failed)
        set(problem "holds no valid ECDSA P-256 point (openssl pkey -pubin -pubcheck refuses it)")
      endif()
    endif()
  endif()
  if(NOT problem STREQUAL "")
    message(FATAL_ERROR "KELO_UPDATE_PUBLIC_KEY: ${pem_file} ${problem}. Make the key pair "
      "with \"kelo_publish keygen --private FILE --public FILE\" and give the public file.")
  endif()
endfunction()
