#!/usr/bin/env bash
# Qt for Windows (qtbase: Core, Gui, Widgets, Network, Test and the windows platform plugin),
# cross-built with MinGW-w64 from Debian's own qt6-base source, once per machine.
#
# It is installed into a cache folder outside the clone, keyed by the Qt version and the build
# options below, and reused by every later run; a changed option builds anew. The install
# prefix is printed as the last line on standard output (everything else goes to standard
# error), for the windows preset's CMAKE_PREFIX_PATH.
#
# KELO_QT_WINDOWS_ARCHIVE may name a ready-built archive of the same build
# (qt6-base-<version>-mingw64.tar.xz): it is unpacked only when its SHA-256 is the one pinned
# here and the options recorded in the README.md beside it are this script's own; otherwise
# Qt is built from source (both cores for about 45 minutes: 88 CPU-minutes).
set -euo pipefail
cd "$(dirname "$0")/.."

qt_version=6.4.2
# Debian's source package of that version; the host tools (qt6-base-dev-tools) must match.
qt_debian_version="${qt_version}+dfsg-10"
# The archive built on a machine like ours with exactly the options below.
archive_sha256=a309d09474a3825124ae238993c092a19c314520119b6836c6e2b67f0fdca7c3

# Only what Kelo needs: no SQL, OpenGL, D-Bus, printing, concurrency, XML; TLS through
# Windows' own Schannel; the bundled third-party libraries. Debian's repack drops
# src/3rdparty/wintab, hence no tablet events; dynamicgl stays on without OpenGL unless
# turned off.
qt_options=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_QMAKE_DEVICE_OPTIONS=CROSS_COMPILE=x86_64-w64-mingw32-
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF -DBUILD_WITH_PCH=OFF
  -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_icu=OFF
  -DFEATURE_fontconfig=OFF -DFEATURE_glib=OFF -DFEATURE_vulkan=OFF -DFEATURE_xml=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_schannel=ON -DFEATURE_openssl=OFF -DFEATURE_freetype=ON
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
)

log() { echo "windows-qt: $*" >&2; }
die() { log "$*"; exit 1; }

# One option a line, sorted: the same set of options gives the same text in any order.
normalized_options() { tr ' ' '\n' | grep -E '^-D' | sort -u; }

options_text=$(printf '%s\n' "${qt_options[@]}" | normalized_options)
options_hash=$(printf '%s\n' "$options_text" | sha256sum | cut -c1-16)
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kelo/qt-windows"
prefix="$cache_root/${qt_version}-${options_hash}"
# Written last: a folder without it is an interrupted install, never used.
stamp="$prefix/.kelo-qt-complete"

if [ -f "$stamp" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

# Unpacks the archive into the cache when it is the pinned build of these options.
from_archive() {
  local archive=$1 readme
  readme="$(dirname "$archive")/README.md"
  [ -f "$archive" ] || { log "no archive at $archive"; return 1; }
  log "checking $archive"
  local sum
  sum=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$sum" != "$archive_sha256" ]; then
    log "the archive's SHA-256 is $sum, not $archive_sha256: not used"
    return 1
  fi
  # The options the archive was built with are the indented -D lines of its README.
  local recorded
  recorded=$( { grep -E '^    -D' "$readme" 2>/dev/null || true; } | normalized_options)
  if [ "$recorded" != "$options_text" ]; then
    log "the archive was built with other options than this script's: not used"
    diff <(echo "$recorded") <(echo "$options_text") >&2 || true
    return 1
  fi
  local work="$prefix.unpacking"
  rm -rf "$work"
  mkdir -p "$work"
  tar -xJf "$archive" -C "$work"
  local top="$work/qt6-base-${qt_version}-mingw64"
  [ -f "$top/lib/cmake/Qt6/Qt6Config.cmake" ] || die "the archive holds no qt6-base-${qt_version}-mingw64/ prefix"
  rm -rf "$prefix"
  mv "$top" "$prefix"
  rm -rf "$work"
}

source scripts/lib/debian-source.sh

from_source() {
  local have
  have=$(dpkg-query -W -f '${Version}' qt6-base-dev-tools 2>/dev/null || true)
  [ "$have" = "$qt_debian_version" ] ||
    die "the host tools are qt6-base-dev-tools '$have'; building Qt ${qt_debian_version} for Windows needs the same version"
  ensure_deb_src "qt6-base=${qt_debian_version}"
  local work="$cache_root/build-${qt_version}-${options_hash}"
  rm -rf "$work"
  mkdir -p "$work"
  log "fetching Debian's qt6-base ${qt_debian_version} source (apt verifies it)"
  (cd "$work" && apt-get source --only-source "qt6-base=${qt_debian_version}" >&2)
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
  [ -n "$src" ] || die "apt-get source left no qt6-base-* folder in $work"

  cat >"$work/mingw-w64-x86_64.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
  log "building Qt ${qt_version} for Windows into $prefix (about 45 minutes on two cores)"
  rm -rf "$prefix"
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${qt_options[@]}" >&2
  cmake --build "$work/build" -j "$(nproc)" >&2
  cmake --install "$work/build" >&2
  rm -rf "$work"
}

mkdir -p "$cache_root"
# One run at a time per machine: a second one waits and then finds the finished prefix.
exec 9>"$cache_root/.lock"
flock 9
if [ ! -f "$stamp" ]; then
  if [ -z "${KELO_QT_WINDOWS_ARCHIVE:-}" ] || ! from_archive "$KELO_QT_WINDOWS_ARCHIVE"; then
    from_source
  fi
  [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ] || die "no Qt in $prefix after the install"
  printf '%s\n' "$options_text" >"$prefix/.kelo-qt-options"
  touch "$stamp"
  log "installed in $prefix"
fi
echo "$prefix"
