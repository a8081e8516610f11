#!/usr/bin/env bash
# The launcher road, end to end: an installation at client version 0,9,0,0182, an update
# server (nginx on the demo preset's 127.0.0.1:18490) that offers 0,9,0,0190, and
# StartKelo.exe started in that installation. It asks whether to update, downloads the
# update with progress, shows the notes and, on "确 定", hands over to mftapply.exe, which
# applies the update and starts the launcher again; the launcher then finds the versions
# equal and starts the client. Then the crash road runs in that same installation, now at
# 0,9,0,0190: the client crashes, the crash reporter sends the report and starts the
# launcher, which finds the client current and brings it back. The release is signed: a key pair is made at demo time
# (kept in build/demo/update-key, since the programs built there embed its public half),
# and the programs accept only file lists signed by it.
#
# With a display, a person answers the windows. Without one (or with --headless) the road
# runs under Xvfb, answered by xdotool, and every step is photographed; the script prints
# the folder of the screenshots. Everything the programs write stays in demo-out/; the
# screenshots of both roads go to demo-out/shots/, in road order, with one contact sheet.
#
# With --windows both roads run with the Windows programs (cross-built with MinGW-w64 into
# build/demo-windows, with Qt for Windows from scripts/windows-qt.sh) under Wine, in a Wine
# prefix of their own in demo-out/wineprefix; the installed version lives in Wine's registry,
# and the screenshots go to demo-out/shots-windows/.
#
# It installs the Debian packages it needs first (skipped with --no-build).
#
# Usage: bash scripts/demo.sh [--headless] [--no-build] [--windows]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/demo
windows_build=$root/build/demo-windows
out=$root/demo-out
wine_prefix=$out/wineprefix
host=127.0.0.1
port=18490
old_version=0,9,0,0182
new_version=0,9,0,0190

headless=no
do_build=yes
windows=no
for argument in "$@"; do
  case "$argument" in
    --headless) headless=yes ;;
    --no-build) do_build=no ;;
    --windows) windows=yes ;;
    *) echo "usage: bash scripts/demo.sh [--headless] [--no-build] [--windows]" >&2; exit 2 ;;
  esac
done
if [ -z "${DISPLAY:-}" ]; then headless=yes; fi
if [ "$do_build" = yes ]; then bash "$root/scripts/install-deps.sh"; fi

source "$root/scripts/demo/common.sh"
need cmake cmake
need nginx nginx-light
if [ "$windows" = yes ]; then
  need wine wine
  need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
fi
if [ "$headless" = yes ]; then
  need Xvfb xvfb
  need xdotool xdotool
  need import imagemagick
fi

step() { printf '\n== %s\n' "$*"; }

# --- Build -------------------------------------------------------------------------------
keys=$build/update-key
if [ "$do_build" = yes ]; then
  step "Building the programs (preset demo, update server fixed at $host:$port)"
  configure() { # public key file; unsigned updates allowed: ON or OFF
    cmake --preset demo -S "$root" -DKELO_UPDATE_PUBLIC_KEY="$1" -DKELO_ALLOW_UNSIGNED_UPDATES="$2" \
      > "$root/build-demo-configure.log" 2>&1 || {
      cat "$root/build-demo-configure.log" >&2; exit 1; }
    grep -- "-- Updates:" "$root/build-demo-configure.log" || true
    rm -f "$root/build-demo-configure.log"
  }
  if [ ! -f "$keys/public.pem" ]; then
    # The publisher makes the key pair (built once without a key, programs unused); the
    # programs are then built with its public half.
    configure "" ON
    cmake --build --preset demo -j "$(nproc)" --target kelo_publish
    mkdir -p "$keys"
    "$build/bin/kelo_publish" keygen --private "$keys/private.pem" --public "$keys/public.pem"
  fi
  configure "$keys/public.pem" OFF
  if [ "$windows" = yes ]; then
    # The Linux side only publishes.
    cmake --build --preset demo -j "$(nproc)" --target kelo_publish
    step "Building the Windows programs (preset demo-windows, $windows_build)"
    qt_windows=$(bash "$root/scripts/windows-qt.sh")
    zstd_windows=$(bash "$root/scripts/windows-zstd.sh")
    configure_windows() { # the stand-in's version
      cmake --preset demo-windows -S "$root" -DCMAKE_PREFIX_PATH="$qt_windows;$zstd_windows" \
        -DKELO_UPDATE_PUBLIC_KEY="$keys/public.pem" -DKELO_CLIENT_STUB_VERSION="$1" \
        > "$root/build-demo-configure.log" 2>&1 || {
        cat "$root/build-demo-configure.log" >&2; exit 1; }
      rm -f "$root/build-demo-configure.log"
    }
    # The release's client first: the stand-in carries its version in its version resource,
    # which the build writes.
    configure_windows "$new_version"
    cmake --build --preset demo-windows -j "$(nproc)" --target KeloTalk
    mkdir -p "$windows_build/new-client"
    cp "$windows_build/bin/KeloTalk.exe" "$windows_build/new-client/"
    configure_windows "$old_version"
    cmake --build --preset demo-windows -j "$(nproc)"
  else
    cmake --build --preset demo -j "$(nproc)"
  fi
fi
[ -f "$keys/private.pem" ] || { echo "demo: no signing key in $keys; run without --no-build" >&2; exit 1; }
if [ "$windows" = yes ]; then
  programs=("$build/bin/kelo_publish" "$windows_build/new-client/KeloTalk.exe")
  for program in StartKelo.exe KeloTalk.exe mftapply.exe FaultSender.exe; do
    programs+=("$windows_build/bin/$program")
  done
else
  programs=()
  for program in StartKelo.exe KeloTalk.exe mftapply.exe FaultSender.exe kelo_publish kelo_stub_version; do
    programs+=("$build/bin/$program")
  done
fi
for program in "${programs[@]}"; do
  [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 1; }
done

# --- The installation --------------------------------------------------------------------
step "Laying out the installation in $out/install (client $old_version)"
pids=()
end_programs() {
  # Programs started from the installation run detached; end them before their display.
  # Under Wine, ending the prefix's server ends every program it runs.
  if [ "$windows" = yes ]; then end_wine "$wine_prefix"; fi
  for exe in "$out"/install/*.exe; do
    [ -e "$exe" ] || continue
    for proc in /proc/[0-9]*; do
      if [ "$(readlink "$proc/exe" 2> /dev/null)" = "$exe" ]; then
        kill "${proc#/proc/}" 2> /dev/null || true
      fi
    done
  done
  sleep 0.3
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  pids=()
}
cleanup() {
  end_programs
  if [ -f "$out/nginx/nginx.pid" ]; then kill "$(cat "$out/nginx/nginx.pid")" 2> /dev/null || true; fi
}
trap cleanup EXIT

rm -rf "$out"
install=$out/install
shots=$out/shots
if [ "$windows" = yes ]; then shots=$out/shots-windows; fi
mkdir -p "$install" "$shots" "$out/home" "$out/config" "$out/runtime" "$out/tmp" \
  "$out/release/old" "$out/release/new"
chmod 700 "$out/runtime"

if [ "$windows" = yes ]; then
  # The programs with the Qt DLLs, plugins, qt.conf and the translation beside them.
  cmake --install "$windows_build" --prefix "$install" > /dev/null
else
  cp "$build/bin/StartKelo.exe" "$build/bin/KeloTalk.exe" "$build/bin/mftapply.exe" \
    "$build/bin/FaultSender.exe" "$install/"
  # The launcher reads translations from "translation" below its working folder: with the
  # setting ui/language=en (or an English locale) it speaks English.
  mkdir -p "$install/translation"
  cp "$build/bin/translation/Kelo_en.qm" "$install/translation/"
fi
printf 'Kelo %s\n' "$old_version" > "$install/readme.txt"

# The programs keep their settings, running mark and temporary files in demo-out.
export XAUTHORITY=${XAUTHORITY:-${HOME:-/root}/.Xauthority}
export HOME=$out/home XDG_CONFIG_HOME=$out/config XDG_RUNTIME_DIR=$out/runtime TMPDIR=$out/tmp
export LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export no_proxy='*' NO_PROXY='*'
# Programs of the installation: Linux programs run as they are, Windows programs under Wine.
run=()
if [ "$windows" = yes ]; then
  # Wine takes its ANSI code page from the locale: GBK, as on the users' systems.
  export LC_ALL=zh_CN.UTF-8 WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  run=(wine)
  step "Making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # Wine's desktop takes the display of the program that starts it, and later programs use
  # its choice: wineboot must not start it without one.
  if [ "$headless" = yes ]; then start_xvfb "$out/xvfb.log"; fi
  # One server for every program; wineboot then finds it.
  wineserver -p
  wineboot -i > "$out/wineboot.log" 2>&1
fi

# --- The release -------------------------------------------------------------------------
step "Publishing release $new_version"
old=$out/release/old
new=$out/release/new
cp "$install/KeloTalk.exe" "$install/readme.txt" "$old/"
if [ "$windows" = yes ]; then
  cp "$windows_build/new-client/KeloTalk.exe" "$new/"
else
  "$build/bin/kelo_stub_version" "$install/KeloTalk.exe" "$new/KeloTalk.exe" "$new_version"
fi
printf 'Kelo %s\n' "$new_version" > "$new/readme.txt"
mkdir -p "$new/sounds"
head -c 3000000 /dev/urandom > "$new/sounds/welcome.wav"
printf '新版本 %s：\n- 通话更清晰\n- 新的欢迎提示音\n' "$new_version" > "$out/release/notes.txt"
www=$out/www
"$build/bin/kelo_publish" --old "$old" --new "$new" --notes "$out/release/notes.txt" \
  --version "$new_version" --base-url "http://$host:$port" --out "$www" \
  --sign-key "$keys/private.pem"
locations=$www/nginx/kelo-update-locations.conf
maps=$www/nginx/kelo-update-maps.conf
chmod -R a+rX "$out"
chmod 700 "$out/runtime"

# --- The update server -------------------------------------------------------------------
step "Starting the update server: nginx on $host:$port, serving $www"
# Slowed down on purpose, so that the download's progress can be seen.
write_nginx_conf "$out/nginx" on "include $maps;" << EOF
    listen $host:$port;
    root $www;
    merge_slashes on;
    limit_rate 600k;
    include $locations;
EOF
nginx -p "$out/nginx" -c "$out/nginx/nginx.conf" -e "$out/nginx/logs/error.log" || {
  echo "demo: nginx did not start (is $host:$port taken?)" >&2; exit 1; }
wait_for_port "$host" "$port" || true
echo "answer to the version request: $(cat "$www/latest_version.txt")"

# --- The road ----------------------------------------------------------------------------
wait_for() { # seconds, command...
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
client_running() { [ -f "$install/KeloTalk.starts" ]; }

if [ "$headless" = no ]; then
  step "Starting StartKelo.exe on $DISPLAY: answer the question with 确定, wait for the download, press 确 定"
  (cd "$install" && exec "${run[@]}" ./StartKelo.exe 2> "$out/launcher-stderr.log") &
  pids+=($!)
  wait_for 900 client_running || { echo "demo: the client was not started" >&2; }
else
  if [ "$windows" = no ]; then start_xvfb "$out/xvfb.log"; fi
  step "No display: running the road under Xvfb ($DISPLAY); screenshots in $shots"

  shot() { sleep 0.5; import -window root "$shots/$1.png"; echo "  screenshot $shots/$1.png"; }
  # Wine maps a window before it takes keys; a click on it makes it the active one, as a
  # user's would.
  activate() { # window
    if [ "$windows" = yes ]; then
      sleep 1.5
      xdotool mousemove --window "$1" 20 40 click 1
    fi
  }

  (cd "$install" && exec "${run[@]}" ./StartKelo.exe 2> "$out/launcher-stderr.log") &
  pids+=($!)

  # Wine's first window in a new prefix waits for its desktop.
  box=$(find_window "提示" 120) || { echo "demo: no update question appeared" >&2; exit 1; }
  activate "$box"
  echo "the launcher asks: 发现 Kelo 新的版本， 您确定要更新吗？"
  shot 01-launcher-question
  xdotool windowfocus --sync "$box" key Return
  echo "answered 确定"

  dialog=$(find_window "Kelo 启动程序" 30) || { echo "demo: the update dialog did not appear" >&2; exit 1; }
  sleep 1.5
  shot 02-launcher-downloading
  staged() { [ -f "$install/mftapply/sounds/welcome.wav" ] && [ -f "$install/mftapply/readme.txt" ] &&
    [ -f "$install/mftapply/KeloTalk.exe" ]; }
  wait_for 120 staged || { echo "demo: the download did not finish" >&2; shot 99-launcher-stuck; exit 1; }
  sleep 1
  shot 03-launcher-notes
  if [ "$windows" = yes ]; then
    activate "$dialog"
    xdotool windowfocus --sync "$dialog" key Return
  else
    # "确 定" sits at the right end of the dialog's bottom strip.
    xdotool mousemove --window "$dialog" 509 251 click 1
  fi
  echo "pressed 确 定"

  wait_for 60 client_running || { echo "demo: the client was not started after the update" >&2; }
  if client_running; then
    find_window "KeloTalk" 20 > /dev/null || true
    shot 04-launcher-client-started
  else
    shot 04-launcher-after-update
  fi
fi

# --- Summary -----------------------------------------------------------------------------
step "Summary"
store=$XDG_CONFIG_HOME/Orvent/Kelo.conf
# The installed version and the sequence beside it: in the settings store on Linux, in the
# registry on Windows.
stored_value() { # name
  if [ "$windows" = yes ]; then
    wine reg query 'HKCU\Software\Orvent\Kelo\version' /v "$1" 2> /dev/null |
      sed -n 's/.*REG_SZ[[:space:]]*\([^[:space:]]*\).*/\1/p' | tr -d '\r'
  else
    sed -n "s/^$1=\"\{0,1\}\([^\"]*\)\"\{0,1\}\$/\1/p" "$store" 2> /dev/null || true
  fi
}
stored=$(stored_value current_version)
requests=$(cat "$out/nginx/logs/access.log" 2> /dev/null | wc -l)
echo "  update server requests:     $requests (log: $out/nginx/logs/access.log)"
grep -o '"GET [^"]*"' "$out/nginx/logs/access.log" | sed 's/^/    /' || true
echo "  installed version (store):  ${stored:-none} (was $old_version)"
# The signed list's sequence number, which the applier records beside the version.
sequence=$(stored_value update_sequence)
echo "  update sequence (store):    ${sequence:-none} (the signed list's)"
# The launcher checks the list's signature and every file's SHA-256; a refusal names itself.
refusals=$(grep -c "Kelo update refused" "$out/launcher-stderr.log" 2> /dev/null || true)
echo "  launcher refusals:          ${refusals:-0} (log: $out/launcher-stderr.log)"
# The restarted launcher makes a new, empty staging folder at its start.
if [ -n "$(find "$install/mftapply" -type f 2> /dev/null | head -n 1)" ]; then
  echo "  staging folder:             still holds files"
else
  echo "  staging folder:             emptied by the applier"
fi
echo "  readme.txt now:             $(cat "$install/readme.txt")"
if client_running; then
  echo "  client started:             yes, version $(tail -n 1 "$install/KeloTalk.starts" | cut -f 2)"
else
  echo "  client started:             no"
fi
[ "$headless" = yes ] && echo "  screenshots:                $shots"
echo "  everything the programs wrote: $out"

ok=no
[ "$stored" = "$new_version" ] && [ -n "$sequence" ] && client_running && ok=yes
if [ "$ok" = yes ]; then echo "The launcher road ran through: RESULT OK"; else
  echo "The launcher road did not run through: RESULT FAILED"; exit 1; fi

if [ -f "$root/scripts/demo/crash_road.sh" ]; then
  # The update server stays up: the launcher that the crash reporter starts asks it again.
  end_programs
  step "The crash road, in the same installation"
  crash_options=(--no-build --shots "$shots" --install "$install")
  if [ "$windows" = yes ]; then crash_options+=(--windows); fi
  bash "$root/scripts/demo/crash_road.sh" "${crash_options[@]}"
fi

if ls "$shots"/[0-9][0-9]-*.png > /dev/null 2>&1; then
  step "Every step on one sheet"
  title="Kelo demo: the launcher road and the crash road"
  if [ "$windows" = yes ]; then title="$title, the Windows programs under Wine"; fi
  echo "  contact sheet: $(contact_sheet "$shots" "$title")"
fi
