# What the Windows programs need beside them, in the build's bin/ (where the tests run them)
# and in an installation (cmake --install): the Qt DLLs and plugins, the MinGW runtime DLLs
# the Qt programs share with Qt, and qt.conf. windeployqt is not packaged, so this lists them.

# The Qt DLLs and the plugins: platforms/qwindows.dll draws the windows, the style plugin
# gives the native look of the message boxes, tls/qschannelbackend.dll does HTTPS through
# Windows' own Schannel.
set(kelo_qt_dlls)
foreach(module Core Gui Widgets Network)
  list(APPEND kelo_qt_dlls $<TARGET_FILE:Qt6::${module}>)
endforeach()
set(kelo_qt_plugins
  platforms Qt6::QWindowsIntegrationPlugin
  styles Qt6::QWindowsVistaStylePlugin
  tls Qt6::QSchannelBackendPlugin)

set(kelo_mingw_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} is not found")
  endif()
  file(REAL_PATH "${path}" path)
  list(APPEND kelo_mingw_dlls ${path})
endforeach()

# Under Wine, Qt's DirectWrite font engine is incomplete; FreeType draws every text.
set(kelo_qt_conf ${PROJECT_BINARY_DIR}/qt.conf)
file(WRITE ${kelo_qt_conf} "[Platforms]\nWindowsArguments = fontengine=freetype\n")

set(bin ${PROJECT_BINARY_DIR}/bin)
set(commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kelo_qt_dlls} ${kelo_mingw_dlls} ${kelo_qt_conf} ${bin})
set(plugin_pairs ${kelo_qt_plugins})
while(plugin_pairs)
  list(POP_FRONT plugin_pairs folder plugin)
  list(APPEND commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${plugin}> ${bin}/${folder})
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${folder} COMPONENT kelo)
endwhile()
add_custom_target(kelo_windows_runtime ALL ${commands} VERBATIM)
foreach(program StartKelo KeloTalk)
  add_dependencies(${program} kelo_windows_runtime)
endforeach()

# The launcher and the applier verify updates with the publisher's key: a build with
# KELO_UPDATE_PUBLIC_KEY installs its own programs, a test build the ones signed with the build
# tree's test key, so that its installer holds what a signed build ships; a build that takes
# unsigned updates installs them but makes no installer.
if(KELO_UPDATE_PUBLIC_KEY OR NOT KELO_BUILD_TESTS)
  set(kelo_updaters StartKelo mftapply)
else()
  set(kelo_updaters StartKelo_signed_http mftapply_signed)
endif()
install(TARGETS ${kelo_updaters} FaultSender RUNTIME DESTINATION . COMPONENT kelo)
# Signed as installed, so that an installation and the installer's copies carry the signature
# and the build's own programs (which the tests run and change) stay as linked.
include(${PROJECT_SOURCE_DIR}/cmake/KeloCodeSigning.cmake)
if(KELO_SIGN_PROGRAM_SCRIPT)
  foreach(program StartKelo.exe mftapply.exe FaultSender.exe)
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
      \"-DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\" -P \"${KELO_SIGN_PROGRAM_SCRIPT}\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT kelo)
  endforeach()
endif()
install(FILES ${kelo_qt_dlls} ${kelo_mingw_dlls} ${kelo_qt_conf} DESTINATION . COMPONENT kelo)
install(DIRECTORY ${bin}/translation DESTINATION . COMPONENT kelo)
# The client is not ours to ship: the stand-in installs for the demo, never into the installer.
install(TARGETS KeloTalk RUNTIME DESTINATION . COMPONENT client_stand_in)

if(NOT KELO_UPDATE_PUBLIC_KEY AND NOT KELO_BUILD_TESTS)
  message(STATUS "Windows installer: none; programs that take unsigned updates are not packaged")
  return()
endif()
# KeloSetup.exe (cpack in the build folder, NSIS's makensis): the component kelo, per user into
# %LOCALAPPDATA%\Programs\Kelo, by the project's own script (packaging/windows).
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Kelo)
set(CPACK_PACKAGE_VENDOR "Orvent")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME KeloSetup)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};Kelo;kelo;/")
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
get_target_property(kelo_launcher_folder StartKelo BINARY_DIR)
set(CPACK_NSIS_DEFINES "!define MUI_ICON \"${kelo_launcher_folder}/StartKelo.ico\"
!define MUI_UNICON \"${kelo_launcher_folder}/StartKelo.ico\"")
if(KELO_SIGN_PROGRAM_SCRIPT)
  # makensis runs these on the uninstaller before it packs it, and on KeloSetup.exe last.
  set(kelo_sign_command "\"${CMAKE_COMMAND}\" \"-DFILE=%1\" -P \"${KELO_SIGN_PROGRAM_SCRIPT}\"")
  string(APPEND CPACK_NSIS_DEFINES "
!uninstfinalize '${kelo_sign_command}' = 0
!finalize '${kelo_sign_command}' = 0")
endif()
include(CPack)
