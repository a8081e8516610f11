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

# The system copy is the package manager's to update; kelo-install-for-user copies it below
# the user's data folder, where the launcher updates it itself. A script, because the launcher
# takes no options of its own.
set(kelo_install_for_user ${PROJECT_BINARY_DIR}/bin/kelo-install-for-user)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/kelo-install-for-user.in
  ${kelo_install_for_user} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
install(PROGRAMS ${kelo_install_for_user} DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT companions)

# Debian's own files in each package: the copyright (the LICENSE at the root, in Debian's
# machine-readable form) and the changelog. The Debian revision makes the packages non-native,
# so the changelog is changelog.Debian.gz.
set(KELO_DEBIAN_RELEASE 1)
set(KELO_DEBIAN_SOURCE kelo)
set(KELO_DEBIAN_VERSION ${PROJECT_VERSION}-${KELO_DEBIAN_RELEASE})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(KELO_LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND KELO_LICENSE_TEXT " .\n")
  else()
    string(APPEND KELO_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" KELO_LICENSE_TEXT "${KELO_LICENSE_TEXT}")
set(debian_files ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${debian_files}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${debian_files}/changelog.Debian
  @ONLY)
add_custom_command(OUTPUT ${debian_files}/changelog.Debian.gz
  COMMAND gzip -9nkf ${debian_files}/changelog.Debian
  DEPENDS ${debian_files}/changelog.Debian
  VERBATIM)
add_custom_target(kelo_debian_changelog ALL DEPENDS ${debian_files}/changelog.Debian.gz)
foreach(pair companions:kelo-companions publisher:kelo-publisher)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${debian_files}/copyright ${debian_files}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  # Each override says why beside it.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
    COMPONENT ${component})
endforeach()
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
  set(user_page ${PROJECT_BINARY_DIR}/man/kelo-install-for-user.1)
  add_custom_command(OUTPUT ${user_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${KELO_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
      "--name=install Kelo for one user, where its launcher updates it"
      --output=${user_page} ${kelo_install_for_user}
    COMMAND gzip -9nf ${user_page}
    DEPENDS ${kelo_install_for_user}
    COMMENT "Writing the manual page of kelo-install-for-user"
    VERBATIM)
  add_custom_target(kelo_install_for_user_man ALL DEPENDS ${user_page}.gz)
  install(FILES ${user_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT companions)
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
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELO_DEBIAN_RELEASE})
set(CPACK_STRIP_FILES ON)
# Library dependencies come from dpkg-shlibdeps, as in every Debian package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)

set(CPACK_DEBIAN_COMPANIONS_PACKAGE_NAME kelo-companions)
# One string each: the synopsis line (at most 80 characters), then the long description.
set(CPACK_COMPONENT_COMPANIONS_DESCRIPTION "Kelo launcher with online update, update applier and crash reporter
StartKelo.exe starts the Kelo voice client and brings it up to date,
mftapply.exe applies a downloaded update, FaultSender.exe sends a crash
report after a crash.")
# The texts are Chinese; the applier shows its notices through xmessage, which draws them with
# the standard X fonts' Chinese core fonts.
set(CPACK_DEBIAN_COMPANIONS_PACKAGE_RECOMMENDS
  "fonts-noto-cjk | fonts-wqy-zenhei, x11-utils, xfonts-base")

set(CPACK_DEBIAN_PUBLISHER_PACKAGE_NAME kelo-publisher)
set(CPACK_COMPONENT_PUBLISHER_DESCRIPTION "Release publisher for the Kelo online update server
kelo_publish turns an installed release and a new one into the tree an update
server serves, with the version answer and an nginx configuration.")
set(CPACK_DEBIAN_PUBLISHER_PACKAGE_RECOMMENDS "nginx-light | nginx")

include(CPack)
