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
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${folder})
endwhile()
add_custom_target(kelo_windows_runtime ALL ${commands} VERBATIM)
foreach(program StartKelo KeloTalk)
  add_dependencies(${program} kelo_windows_runtime)
endforeach()

install(TARGETS StartKelo mftapply FaultSender KeloTalk RUNTIME DESTINATION .)
install(FILES ${kelo_qt_dlls} ${kelo_mingw_dlls} ${kelo_qt_conf} DESTINATION .)
install(DIRECTORY ${bin}/translation DESTINATION .)
