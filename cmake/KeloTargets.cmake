# Helpers shared by every folder.

# The programs keep their Windows file names on every platform: the file lists,
# the process checks and the path cutting rely on them.
function(kelo_program target output_name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name}
    SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# Embeds a product version (any text: blanks, commas and quotes included) into an ELF
# executable as a package-metadata note, where the platform layer's fileProductVersion()
# finds it. SHELL: keeps "-Xlinker" paired with its argument (link options are otherwise
# de-duplicated) and, unlike LINKER:, does not split the version at its commas.
function(kelo_embed_product_version target version)
  string(REPLACE "\\" "\\\\" json "${version}")
  string(REPLACE "\"" "\\\"" json "${json}")
  # The SHELL: form is parsed once more, backslashes included, even between quotes.
  string(REPLACE "\\" "\\\\" quoted "--package-metadata={\"version\":\"${json}\"}")
  string(REPLACE "'" "'\\''" quoted "${quoted}")
  target_link_options(${target} PRIVATE "SHELL:-Xlinker '${quoted}'")
endfunction()

# kelo_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [QT] [TIMEOUT s]
#               [RESOURCE_LOCK ...] [ENVIRONMENT ...])
# One test executable, registered with CTest. Every test gets its own HOME and
# XDG folders below the build tree, so no test touches the user's real settings.
# QT tests run on the offscreen platform.
function(kelo_add_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE kelo_qt_test_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(sandbox ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.home)
  file(MAKE_DIRECTORY ${sandbox} ${sandbox}/config ${sandbox}/runtime ${sandbox}/tmp)
  # Qt insists on a private runtime folder.
  file(CHMOD ${sandbox}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(env
    HOME=${sandbox}
    XDG_CONFIG_HOME=${sandbox}/config
    XDG_RUNTIME_DIR=${sandbox}/runtime
    TMPDIR=${sandbox}/tmp
    KELO_BIN_DIR=${PROJECT_BINARY_DIR}/bin
    KELO_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    KELO_UPDATE_HOST=${KELO_UPDATE_HOST}
    KELO_CRASH_REPORT_HOST=${KELO_CRASH_REPORT_HOST}
    KELO_TEST_UPDATE_PRIVATE_KEY=${KELO_TEST_UPDATE_PRIVATE_KEY}
    KELO_TEST_UPDATE_PUBLIC_KEY=${KELO_TEST_UPDATE_PUBLIC_KEY}
    KELO_SIGNED_BIN_DIR=${KELO_SIGNED_BIN_DIR}
    LC_ALL=C.UTF-8
    http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY= no_proxy=* NO_PROXY=*)
  if(T_QT)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  list(APPEND env ${T_ENVIRONMENT})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# Adds every folder below `parent` that has a CMakeLists.txt, so that a new tool or
# test folder takes part without a line elsewhere.
function(kelo_add_child_folders parent)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  foreach(child ${children})
    if(EXISTS ${child}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${child})
      add_subdirectory(${rel})
    endif()
  endforeach()
endfunction()

# kelo_update_key_library(target pem_file): a library whose updatePublicKeyPem() returns the
# text of the PEM public key pem_file, embedded at build time; an empty pem_file gives an empty
# key (unsigned updates). Re-configures when the key file changes.
function(kelo_update_key_library target pem_file)
  set(kelo_key_text "")
  if(pem_file)
    # Only base64 between the two PEM lines: nothing can end the raw string it is put into.
    kelo_check_update_public_key("${pem_file}")
    file(READ "${pem_file}" kelo_key_text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pem_file}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/update_format/UpdatePublicKey.cpp.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp @ONLY)
  add_library(${target} STATIC ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  target_link_libraries(${target} PUBLIC kelo_update_format)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# The product version every program carries (on ELF files as a note, on Windows in its
# version resource).
set(KELO_PRODUCT_VERSION "0,9,0,0182")

# kelo_windows_resources(<target> <description> <image> [RC <own rc>] [VERSION <version>]
#                        [ICON_ID <id>] [ICON_SIZES <px>...] [MANIFEST <file>])
# Gives a Windows program its icon (made from <image> at build time with ImageMagick, one
# 32-bit image per size, 48, 32 and 16 unless ICON_SIZES says otherwise, under resource
# <id>, 1 unless ICON_ID names it) and a version resource whose FileVersion and
# ProductVersion are <version> (KELO_PRODUCT_VERSION unless given); the numeric fields take
# the version's four numbers. MANIFEST embeds an application manifest. A program with a
# resource script of its own names it with RC; that script includes <target>_version.rc, so
# that one compiler run numbers the images of all its icons.
function(kelo_windows_resources target description png)
  cmake_parse_arguments(R "" "RC;VERSION;ICON_ID;MANIFEST" "ICON_SIZES" ${ARGN})
  if(NOT R_VERSION)
    set(R_VERSION "${KELO_PRODUCT_VERSION}")
  endif()
  if(NOT R_ICON_ID)
    set(R_ICON_ID 1)
  endif()
  if(NOT R_ICON_SIZES)
    set(R_ICON_SIZES 48 32 16)
  endif()
  list(GET R_ICON_SIZES 0 largest)
  string(REPLACE ";" "," sizes "${R_ICON_SIZES}")
  get_target_property(name ${target} OUTPUT_NAME)
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
  find_program(KELO_CONVERT convert REQUIRED)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${KELO_CONVERT} ${png} -background none -resize ${largest}x${largest}
      -gravity center -extent ${largest}x${largest} -alpha set
      -define icon:auto-resize=${sizes} ${icon}
    DEPENDS ${png} VERBATIM)
  string(REGEX MATCHALL "[0-9]+" numbers "${R_VERSION}")
  set(trimmed)
  foreach(number ${numbers})
    math(EXPR number "${number}")
    list(APPEND trimmed ${number})
  endforeach()
  string(REPLACE ";" "," KELO_RC_NUMBERS "${trimmed}")
  string(REPLACE "\"" "\"\"" KELO_RC_VERSION "${R_VERSION}")
  string(REPLACE "\"" "\"\"" KELO_RC_DESCRIPTION "${description}")
  set(KELO_RC_NAME "${name}")
  set(KELO_RC_ICON "${icon}")
  set(KELO_RC_ICON_ID "${R_ICON_ID}")
  set(KELO_RC_MANIFEST "")
  set(depends ${icon})
  if(R_MANIFEST)
    set(KELO_RC_MANIFEST "1 24 \"${R_MANIFEST}\"")
    list(APPEND depends ${R_MANIFEST})
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ProgramResources.rc.in ${rc} @ONLY)
  if(R_RC)
    set_source_files_properties(${R_RC} PROPERTIES OBJECT_DEPENDS "${depends};${rc}")
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  else()
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
    target_sources(${target} PRIVATE ${rc})
  endif()
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
