#!/usr/bin/env bash
# zstd's decoder for Windows (lib/common and lib/decompress: what the launcher needs to apply
# patches), cross-built with MinGW-w64 as a static library from Debian 12's own libzstd source,
# of the same upstream version as the machine's libzstd-dev, once per machine.
#
# It is installed into a cache folder outside the clone, keyed by that version and the build
# options below, and reused by every later run. The install prefix (include/, lib/) is printed
# as the last line on standard output (everything else goes to standard error), for the
# windows preset's CMAKE_PREFIX_PATH.
set -euo pipefail
cd "$(dirname "$0")/.."

log() { echo "windows-zstd: $*" >&2; }
die() { log "$*"; exit 1; }

# Debian 12's release of libzstd. Its security revision 1.5.4+dfsg2-5+deb12u1 (an information
# disclosure on crafted input) serves no source to apt here (its .dsc and debian.tar.xz: 404),
# nor does Debian 13's 1.5.7+dfsg-1+deb13u1; bookworm-updates, -proposed-updates and
# -backports carry none newer, and trixie's and unstable's 1.5.7 (up to 1.5.7+dfsg-4) predate
# the fix. The launcher hands this decoder only frames whose bytes the update key signed, so
# only the key's holder chooses what it reads.
zstd_debian_version=1.5.4+dfsg2-5
have=$(dpkg-query -W -f '${Version}' libzstd-dev 2>/dev/null || true)
[ "${have%%-*}" = "${zstd_debian_version%%-*}" ] ||
  die "libzstd-dev is '$have'; the Windows decoder is built from upstream ${zstd_debian_version%%-*}"
# Decoder only, without the assembly of the Linux build (ELF only) and without the legacy
# formats.
cflags=(-O2 -DNDEBUG -DZSTD_DISABLE_ASM -DZSTD_LEGACY_SUPPORT=0 -DZSTD_MULTITHREAD=0)
options_hash=$(printf '%s\n' "$zstd_debian_version" "${cflags[@]}" | sha256sum | cut -c1-16)
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kelo/zstd-windows"
prefix="$cache_root/${options_hash}"
# Written last: a folder without it is an interrupted install, never used.
stamp="$prefix/.kelo-zstd-complete"

if [ -f "$stamp" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

source scripts/lib/debian-source.sh

ensure_deb_src "libzstd=${zstd_debian_version}"
work="$cache_root/build-${options_hash}"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib"
log "fetching Debian's libzstd ${zstd_debian_version} source (apt verifies it)"
(cd "$work" && apt-get source --only-source "libzstd=${zstd_debian_version}" >&2)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libzstd-*' | head -n1)
[ -n "$src" ] || die "apt-get source left no libzstd-* folder in $work"

objects=()
for file in "$src"/lib/common/*.c "$src"/lib/decompress/*.c; do
  object="$work/$(basename "$file" .c).o"
  x86_64-w64-mingw32-gcc-posix "${cflags[@]}" -I"$src/lib" -I"$src/lib/common" \
    -c "$file" -o "$object"
  objects+=("$object")
done
x86_64-w64-mingw32-ar rcs "$prefix/lib/libzstd.a" "${objects[@]}"
cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$prefix/include/"
cp "$src/LICENSE" "$prefix/LICENSE"
rm -rf "$work"
touch "$stamp"
log "installed into $prefix"
echo "$prefix"
