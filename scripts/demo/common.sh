# Helpers both demo roads share; sourced, not run. The caller keeps the pids of what it
# starts in the array `pids`.

need() { # command, Debian package
  command -v "$1" > /dev/null 2>&1 || {
    echo "demo: '$1' is missing (Debian package $2); run: bash scripts/install-deps.sh" >&2
    exit 1
  }
}

wait_for_port() { # host, port: until something accepts connections there (5 s at most)
  for _ in $(seq 50); do
    (exec 3<> "/dev/tcp/$1/$2") 2> /dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Xvfb picks a free display number itself and writes it once it serves clients; -noreset
# keeps it from resetting (and dropping programs that connect meanwhile) whenever its last
# client leaves. Sets DISPLAY and starts a window manager there.
start_xvfb() { # log file
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3> "$number_file" > "$1" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$number_file" ]; then
    rm -f "$number_file"
    echo "demo: Xvfb did not start (log: $1)" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$number_file")"
  rm -f "$number_file"
  start_window_manager "$(dirname "$1")/openbox.log"
}

# A window manager gives the windows their frames and captions (the crash dialog's caption
# carries its countdown). Without openbox the road still runs, on bare windows.
start_window_manager() { # log file
  if ! command -v openbox > /dev/null 2>&1; then
    echo "demo: no window manager (Debian package openbox): windows get no frames" >&2
    return 0
  fi
  openbox --sm-disable > "$1" 2>&1 &
  pids+=($!)
  # Ready once it has announced itself on the root window.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "demo: openbox did not come up; windows may lack frames" >&2
}

find_window() { # title pattern, seconds: prints the first visible window's id
  local end=$((SECONDS + $2)) id
  while [ $SECONDS -lt $end ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# One labelled picture of every step, in road order: each screenshot cut to its windows.
contact_sheet() { # screenshots folder, title: prints the sheet's path
  local sheet=$1/contact-sheet.png
  montage -label '%t' "$1"/[0-9][0-9]-*.png -trim -geometry '440x300>+12+12' -tile 4x \
    -background '#e8eef3' -font DejaVu-Sans -pointsize 14 -title "$2" -depth 8 "$sheet"
  echo "$sheet"
}

# Writes <prefix>/nginx.conf: a configuration whose files all stay below the prefix folder
# (which gets logs/ and tmp/); the server block's own lines come on standard input.
write_nginx_conf() { # prefix folder, daemon on|off, [http-level lines]; server lines on stdin
  mkdir -p "$1/logs" "$1/tmp"
  local server
  server=$(cat)
  cat > "$1/nginx.conf" << EOF
user $(id -un) $(id -gn);
daemon $2;
pid $1/nginx.pid;
error_log $1/logs/error.log;
events { worker_connections 64; }
http {
  access_log $1/logs/access.log;
  client_body_temp_path $1/tmp/body;
  proxy_temp_path $1/tmp/proxy;
  fastcgi_temp_path $1/tmp/fastcgi;
  uwsgi_temp_path $1/tmp/uwsgi;
  scgi_temp_path $1/tmp/scgi;
  ${3:-}
  server {
$server
  }
}
EOF
}

# Ends every program of the Wine prefix $1, its server included. `wineserver -k` finds the
# server through the prefix, which names one server only: the demo was seen to leave a
# persistent server and its system processes behind, so what is left is found by its
# environment (Wine's own processes only, never a script that merely carries the variable).
end_wine() { # prefix
  WINEPREFIX=$1 wineserver -k 2> /dev/null || true
  local proc
  for proc in /proc/[0-9]*; do
    tr '\0' '\n' 2> /dev/null < "$proc/environ" | grep -qxF "WINEPREFIX=$1" || continue
    tr '\0' ' ' 2> /dev/null < "$proc/cmdline" | grep -qE 'wineserver|\.exe' || continue
    kill -9 "${proc#/proc/}" 2> /dev/null || true
  done
}
