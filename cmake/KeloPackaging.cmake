# Installation and Debian packages (cpack -G DEB in the build folder):
#   kelo-companions  the three programs and the English translation, in one folder that a
#                    client package can own (the launcher reads translation/ below its
#                    working folder, so start it from there)
#   kelo-publisher   kelo_publish on the PATH, with a manual page made from its --help
# The packaged launcher and applier verify updates with the publisher's key: a build with
# KELO_UPDATE_PUBLIC_KEY packs its own programs; a test build packs its programs signed with
# the build tree's test key, so the package test sees what a signed build packs; an unsigned
# build makes no package.
include(GNUInstallDirs)

if(KELO_UPDATE_PUBLIC_KEY)
  set(kelo_packaged_updaters StartKelo mftapply)
elseif(KELO_BUILD_TESTS)
  set(kelo_packaged_updaters StartKelo_signed_http mftapply_signed)
else()
  message(STATUS "Packages: none; programs that take unsigned updates are not packaged")
  return()
endif()

set(KELO_COMPANIONS_DIR "/opt/kelo" CACHE PATH "Where kelo-companions puts the programs")

install(TARGETS ${kelo_packaged_updaters} FaultSender
  RUNTIME DESTINATION ${KELO_COMPANIONS_DIR} COMPONENT companions)
install(FILES ${PROJECT_BINARY_DIR}/bin/translation/Kelo_en.qm
  DESTINATION ${KELO_COMPANIONS_DIR}/translation COMPONENT companions)

install(TARGETS kelo_publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT publisher)
find_program(KELO_HELP2MAN help2man)
if(KELO_HELP2MAN)
  # The manual page is the --help text, so the two never disagree.
  set(man_page ${PROJECT_BINARY_DIR}/man/kelo_publish.1)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${KELO_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
      "--name=publish a Kelo client release for the launcher's online update"
      --output=${man_page} $<TARGET_FILE:kelo_publish>
    COMMAND gzip -9nf ${man_page}
    DEPENDS kelo_publish
    COMMENT "Writing the manual page of kelo_publish"
    VERBATIM)
  add_custom_target(kelo_publish_man ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT publisher)
else()
  message(WARNING "help2man is missing (Debian package help2man): kelo-publisher gets no manual page")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "Orvent")
set(CPACK_PACKAGE_CONTACT "Orvent <kelo@orvent.net>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL companions publisher)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from dpkg-shlibdeps, as in every Debian package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)

set(CPACK_DEBIAN_COMPANIONS_PACKAGE_NAME kelo-companions)
set(CPACK_COMPONENT_COMPANIONS_DESCRIPTION
  "Kelo companion programs: launcher with online update, update applier, crash reporter\n"
  "StartKelo.exe starts the Kelo voice client and brings it up to date, mftapply.exe\n"
  "applies a downloaded update, FaultSender.exe sends a crash report after a crash.")
# The texts are Chinese; the applier shows its notices through xmessage, which draws them with
# the standard X fonts' Chinese core fonts.
set(CPACK_DEBIAN_COMPANIONS_PACKAGE_RECOMMENDS
  "fonts-noto-cjk | fonts-wqy-zenhei, x11-utils, xfonts-base")

set(CPACK_DEBIAN_PUBLISHER_PACKAGE_NAME kelo-publisher)
set(CPACK_COMPONENT_PUBLISHER_DESCRIPTION
  "Release publisher for the Kelo online update server\n"
  "kelo_publish turns an installed release and a new one into the tree an update server\n"
  "serves, with the version answer and an nginx configuration.")
set(CPACK_DEBIAN_PUBLISHER_PACKAGE_RECOMMENDS "nginx-light | nginx")

include(CPack)
