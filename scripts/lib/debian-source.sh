# Sourced by the scripts that build from Debian's own source packages; the caller defines
# log and die.

# Makes sure apt can fetch (and verify) the source of $1 ("package=version"): when it cannot,
# adds a deb-src entry for the machine's own suites and updates the package lists.
ensure_deb_src() { # package=version
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  if ! apt-get source --print-uris "$1" >/dev/null 2>&1; then
    local list=/etc/apt/sources.list.d/kelo-deb-src.sources
    log "adding $list"
    [ -f /etc/apt/sources.list.d/debian.sources ] || die "no /etc/apt/sources.list.d/debian.sources to copy the suites from"
    sed -n 's/^Types: deb$/Types: deb-src/; /^\(Types\|URIs\|Suites\|Components\|Signed-By\):/p; /^$/p' \
      /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
    $sudo apt-get update >&2
  fi
}
