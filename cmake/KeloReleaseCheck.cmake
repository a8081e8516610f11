# Programs built with the publisher's key are trusted as a release: packages are made from
# them and clients apply what they fetch. Configure stops when such a build would also talk
# plain http, talk to this machine (any local user can listen there) or carry the test seams,
# unless the build says it is for tests or the demo (KELO_NOT_FOR_RELEASE, which only those
# presets set).
option(KELO_NOT_FOR_RELEASE
  "A test or demo build, never released: it may pair the update key with test seams, http or loopback hosts"
  OFF)

# kelo_loopback_host(<host[:port]> <result>): sets result to TRUE when the host names this
# machine: localhost (and names below it), 127.0.0.0/8, ::1, or 127.x written as IPv4 in IPv6.
function(kelo_loopback_host text result)
  string(TOLOWER "${text}" host)
  if(host MATCHES "^\\[([^]]*)\\]")
    set(host "${CMAKE_MATCH_1}")
  elseif(host MATCHES "^([^:]*):[0-9]*$")
    set(host "${CMAKE_MATCH_1}")
  endif()
  string(REGEX REPLACE "\\.$" "" host "${host}")
  if(host MATCHES "^(localhost|.*\\.localhost|127\\.[0-9.]+|(0*:)+:?0*1|(0*:)+ffff:127\\.[0-9.]+)$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(KELO_UPDATE_PUBLIC_KEY AND NOT KELO_NOT_FOR_RELEASE)
  set(kelo_test_settings "")
  if(KELO_TEST_SEAMS)
    list(APPEND kelo_test_settings "the test seams (KELO_TEST_SEAMS=ON)")
  endif()
  foreach(server UPDATE CRASH_REPORT)
    if(KELO_${server}_URL_SCHEME STREQUAL "http")
      list(APPEND kelo_test_settings "plain http (KELO_${server}_URL_SCHEME=http)")
    endif()
    kelo_loopback_host("${KELO_${server}_HOST}" loopback)
    if(loopback)
      list(APPEND kelo_test_settings
        "a host on this machine (KELO_${server}_HOST=${KELO_${server}_HOST})")
    endif()
  endforeach()
  if(kelo_test_settings)
    list(JOIN kelo_test_settings ", " kelo_test_settings)
    message(FATAL_ERROR "These programs would carry the publisher's key, so they would be "
      "trusted as a release, but they have ${kelo_test_settings}: anyone on the network path "
      "or any local user could then serve their updates or read their crash reports. Release "
      "builds come from the presets default and windows-release; a test or demo build says so "
      "with -DKELO_NOT_FOR_RELEASE=ON.")
  endif()
endif()
