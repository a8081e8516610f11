#!/usr/bin/env bash
# The road of a crash, shown headless: the client stand-in crashes, leaves a dump and
# starts FaultSender.exe; the user describes the crash and sends the report to a real
# crash server (nginx + php-fpm on the demo preset's 127.0.0.1:18491, with a reporter.php
# that stores what it receives); the dialog closes, the launcher brings the client back.
# Every step is photographed under Xvfb; the script prints the folder of the shots.
#
# Usage: scripts/demo/crash_road.sh [--no-build] [--unattended] [--shots DIR] [--install DIR]
#   --shots DIR   put the screenshots into DIR, numbered on from the ones already there
#   --install DIR run in this installation, with its real StartKelo.exe and the caller's
#                 settings folders (the launcher road's, whose update server stays up);
#                 without it, a new installation gets a launcher stand-in
#   --unattended  also shows the road when nobody is at the machine: a second crash whose
#                 countdown (60 s) sends the report and closes the dialog by itself.
#   --windows     the programs of --install are the Windows ones: run them under Wine, in
#                 the caller's WINEPREFIX, with a Wine server on this road's display
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
crash_host=127.0.0.1
crash_port=18491
build=$root/build/demo

source "$root/scripts/demo/common.sh"
need Xvfb xvfb
need xdotool xdotool
need import imagemagick
need nginx nginx-light
php_fpm=$(ls /usr/sbin/php-fpm* 2> /dev/null | sort -V | tail -n 1 || true)
[ -n "$php_fpm" ] || { echo "crash road: php-fpm is missing (Debian package php-fpm)" >&2; exit 1; }

build_first=yes
unattended=no
windows=no
shots=""
install=""
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build_first=no ;;
    --unattended) unattended=yes ;;
    --shots) shots=${2:?--shots needs a folder}; shift ;;
    --install) install=${2:?--install needs a folder}; shift ;;
    --windows) windows=yes ;;
    *) echo "crash road: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$windows" = yes ]; then
  need wine wine
  [ -n "$install" ] && [ -n "${WINEPREFIX:-}" ] ||
    { echo "crash road: --windows needs --install and the WINEPREFIX of that installation" >&2; exit 2; }
  build_first=no
fi
if [ "$build_first" = yes ]; then
  echo "== Building FaultSender.exe and the client stand-in (preset demo, $build)"
  # The crash road uses no update: a tree configured without the demo's key may stay unsigned.
  cmake --preset demo -S "$root" -DKELO_ALLOW_UNSIGNED_UPDATES=ON > /dev/null
  cmake --build "$build" --target FaultSender KeloTalk -j "$(nproc)" > /dev/null
fi
if [ "$windows" = no ]; then
  for program in FaultSender.exe KeloTalk.exe; do
    [ -x "$build/bin/$program" ] || { echo "crash road: $build/bin/$program is not built" >&2; exit 1; }
  done
fi

demo=$(mktemp -d /tmp/kelo-crash-road.XXXXXX)
chmod 755 "$demo"
own_install=no
if [ -z "$install" ]; then
  own_install=yes
  install=$demo/install
fi
shots=${shots:-$demo/shots}
mkdir -p "$install/config" "$shots" "$demo/www/crash_reporter" "$demo/reports" \
  "$demo/php" "$demo/runtime" "$demo/home"
chmod 700 "$demo/runtime"
chmod 777 "$demo/reports"

pids=()
# The client the launcher stand-in brought back runs in a session of its own.
demo_display=""
client_pids() {
  for id in $(DISPLAY=$demo_display xdotool search --name '^KeloTalk$' 2> /dev/null); do
    DISPLAY=$demo_display xdotool getwindowpid "$id" 2> /dev/null || true
  done | sort -u
}
cleanup() {
  # Under Wine, ending the prefix's server ends every program it runs.
  if [ "$windows" = yes ]; then end_wine "$WINEPREFIX"; fi
  if [ -n "$demo_display" ]; then
    for pid in $(client_pids); do
      kill "$pid" 2> /dev/null || true
    done
  fi
  for pid in "${pids[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2> /dev/null || true
  done
}
trap cleanup EXIT

if [ "$own_install" = yes ]; then
  echo "== Demo installation in $install"
  cp "$build/bin/KeloTalk.exe" "$build/bin/FaultSender.exe" "$install/"
  # The launcher stand-in: notes that it was started, and from where, then brings the
  # client back as the real launcher would once the client is current.
  cat > "$install/StartKelo.exe" << 'EOF'
#!/bin/sh
echo "StartKelo.exe started in $(pwd) at $(date '+%H:%M:%S')" >> launcher-started
exec ./KeloTalk.exe
EOF
  chmod 755 "$install/StartKelo.exe"
else
  echo "== The installation of the launcher road: $install"
  for program in KeloTalk.exe FaultSender.exe StartKelo.exe; do
    [ -f "$install/$program" ] || { echo "crash road: $install/$program is missing" >&2; exit 1; }
  done
fi

echo "== Crash server on http://$crash_host:$crash_port/crash_reporter/reporter.php"
cp "$root/tests/e2e/crash_reporter/reporter.php" "$demo/www/crash_reporter/reporter.php"
user=$(id -un)
group=$(id -gn)
cat > "$demo/php/php-fpm.conf" << EOF
[global]
error_log = $demo/php/php-fpm.log
daemonize = no
[crash]
user = $user
group = $group
listen = $demo/php/php-fpm.sock
listen.mode = 0666
pm = static
pm.max_children = 2
php_admin_value[upload_max_filesize] = 512M
php_admin_value[post_max_size] = 512M
php_admin_flag[log_errors] = on
EOF
fpm_args=(-F -n -y "$demo/php/php-fpm.conf")
[ "$(id -u)" = 0 ] && fpm_args+=(-R)
"$php_fpm" "${fpm_args[@]}" > "$demo/php/stdout.log" 2>&1 &
pids+=($!)
write_nginx_conf "$demo/nginx" off << EOF
    listen $crash_host:$crash_port;
    root $demo/www;
    client_max_body_size 0;
    location ~ \.php\$ {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_pass unix:$demo/php/php-fpm.sock;
    }
EOF
for _ in $(seq 50); do [ -S "$demo/php/php-fpm.sock" ] && break; sleep 0.1; done
nginx -p "$demo/nginx" -c "$demo/nginx/nginx.conf" -e "$demo/nginx/logs/error.log" &
pids+=($!)
wait_for_port "$crash_host" "$crash_port" || true

start_xvfb "$demo/xvfb.log"
demo_display=$DISPLAY
# Programs of the installation: Linux programs run as they are, Windows programs under Wine,
# whose server (and with it Wine's desktop) belongs to this display.
run=()
if [ "$windows" = yes ]; then
  run=(wine)
  end_wine "$WINEPREFIX"
  wineserver -p
fi

if [ "$own_install" = yes ]; then
  export HOME=$demo/home XDG_CONFIG_HOME=$demo/home/.config XDG_RUNTIME_DIR=$demo/runtime
fi
if [ "$windows" = no ]; then export LC_ALL=C.UTF-8; fi
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY

# Numbered on from the launcher road's screenshots, so that the folder lists the story.
step=$(find "$shots" -maxdepth 1 -name '[0-9][0-9]-*.png' | wc -l)
shot() {
  step=$((step + 1))
  local file
  file=$(printf '%s/%02d-crash-%s.png' "$shots" "$step" "$1")
  sleep 0.5
  import -window root "$file"
  echo "   shot: $file"
}
# Wine's first window on a new display waits for Wine's desktop there.
window_wait=10
if [ "$windows" = yes ]; then window_wait=60; fi
window() {
  find_window "$1" "$window_wait" || { echo "crash road: no window '$1' appeared" >&2; exit 1; }
}
key() {
  xdotool windowfocus --sync "$1" key "$2"
  sleep 0.2
}
# Wine maps a window before it takes keys; a click on it (at x y) makes it the active one,
# as a user's would.
activate() { # window x y
  if [ "$windows" = yes ]; then
    sleep 1.5
    xdotool mousemove --window "$1" "$2" "$3" click 1
  fi
}
# The client notes every start in KeloTalk.starts, its version in the second field.
client_starts() { cat "$install/KeloTalk.starts" 2> /dev/null | wc -l; }
wait_for_client_back() { # starts before the crash
  for _ in $(seq 300); do [ "$(client_starts)" -gt "$1" ] && break; sleep 0.1; done
  [ "$(client_starts)" -gt "$1" ] || { echo "crash road: the client did not come back" >&2; exit 1; }
  if [ -f "$install/launcher-started" ]; then cat "$install/launcher-started"; fi
  window '^KeloTalk$' > /dev/null
  echo "   the client is back at version $(tail -n 1 "$install/KeloTalk.starts" | cut -f 2)"
}

echo "== 1. The client runs"
(cd "$install" && exec "${run[@]}" ./KeloTalk.exe) > "$demo/client.log" 2>&1 &
client=$!
pids+=($client)
client_window=$(find_window '^KeloTalk$' 120) || { echo "crash road: the client did not appear" >&2; exit 1; }
shot client-running

echo "== 2. The client crashes: a dump in 'dump', FaultSender.exe starts"
starts_before_crash=$(client_starts)
activate "$client_window" 10 10
key "$client_window" space
if ! dialog=$(window '发送错误报告' 2> /dev/null); then
  kill "$client" 2> /dev/null || true
  (cd "$install" && exec "${run[@]}" ./KeloTalk.exe --crash) >> "$demo/client.log" 2>&1 || true
  dialog=$(window '发送错误报告')
fi
activate "$dialog" 40 8
LC_ALL=C.UTF-8 ls -l "$install/dump"
sleep 2
shot dialog-countdown

echo "== 3. The user describes the crash"
key "$dialog" Tab
xdotool type --delay 40 "Crashed right after joining a channel."
key "$dialog" Tab
xdotool type --delay 40 "kelo_demo_user"
shot report-filled

echo "== 4. The report is sent"
key "$dialog" Tab
key "$dialog" Return
thanks=$(window '^FaultSender$')
shot report-sent
key "$thanks" Return

echo "== 5. The dialog has closed; the launcher brings the client back"
wait_for_client_back "$starts_before_crash"
shot client-back

echo "== What the crash server stored"
report=$(ls -d "$demo/reports"/* | head -n 1)
for field in passport crashDesc console_log crash_dump_file0; do
  printf '   %-17s "%s"\n' "$field" "$(cat "$report/fields/$field")"
done
dump=$(ls "$install/dump"/*.dat | sort | tail -n 1)
if cmp -s "$dump" "$report/files/crash_dump_file0"; then
  echo "   dump file         $(cat "$report/files/crash_dump_file0.name"), $(stat -c %s "$dump") bytes, identical to the client's"
else
  echo "crash road: the stored dump differs from the client's" >&2
  exit 1
fi
if [ -f "$install/config/preferences.ini" ]; then
  echo "   preferences       $(tr '\r\n' '  ' < "$install/config/preferences.ini")"
else
  echo "   preferences       untouched: the user's first key press stopped the countdown"
fi

if [ "$unattended" = yes ]; then
  echo "== 6. Nobody at the machine: the client crashes again"
  for pid in $(client_pids); do
    kill "$pid" 2> /dev/null || true
  done
  rm -f "$install/launcher-started"
  starts_before_crash=$(client_starts)
  printf '[FaultSender]\r\nRestartCount=0\r\nLastResetTime=%s\r\n' "$(($(date +%s) - 60))" \
    > "$install/config/preferences.ini"
  (cd "$install" && exec "${run[@]}" ./KeloTalk.exe --crash) >> "$demo/client.log" 2>&1 || true
  window '发送错误报告' > /dev/null
  sleep 3
  shot unattended-countdown
  echo "   waiting for the 60 s countdown"
  for _ in $(seq 90); do
    xdotool search --onlyvisible --name '发送错误报告' > /dev/null 2>&1 || break
    sleep 1
  done
  wait_for_client_back "$starts_before_crash"
  shot unattended-client-back
  echo "   reports stored: $(ls "$demo/reports" | wc -l); preferences: $(tr '\r\n' '  ' < "$install/config/preferences.ini")"
fi

echo
echo "Crash road screenshots: $shots"
