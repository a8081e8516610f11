#!/usr/bin/env bash
# Checks the programs a package ships (StartKelo.exe, mftapply.exe, FaultSender.exe in one
# folder, Linux or Windows) for the marks of a test build, and fails on any of them:
# - a variable name of our own (KELO_...): a test hook compiled into a program that should
#   read no variable of its own;
# - a plain http address (http:// followed by a host) or a host on this machine (localhost,
#   127.x.x.x, [::1]): the servers of test builds, where anyone on the path or any local user
#   could answer;
# - given --key, a launcher or applier without the publisher's public key;
# - given --update-host or --crash-report-host, a launcher or crash reporter whose server is
#   not https:// on that host.
# Texts are searched as bytes, as 8-bit strings and as UTF-16 strings (Qt's and Windows'
# own); a Windows program's signature (certificates carry their authority's http addresses)
# is taken off first.
# Usage: bash scripts/check-shipped-programs.sh [--key PUBLIC_KEY_PEM] [--update-host HOST]
#          [--crash-report-host HOST] FOLDER
set -euo pipefail
usage="usage: check-shipped-programs.sh [--key PEM] [--update-host HOST] [--crash-report-host HOST] FOLDER"
key="" update_host="" crash_host="" bin=""
while [ $# -gt 0 ]; do
  case $1 in
    --key) key=${2:?$usage}; shift 2 ;;
    --update-host) update_host=${2:?$usage}; shift 2 ;;
    --crash-report-host) crash_host=${2:?$usage}; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) [ -z "$bin" ] || { echo "$usage" >&2; exit 2; }; bin=$1; shift ;;
  esac
done
[ -n "$bin" ] || { echo "$usage" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A host follows http:// in an address; the bare prefix (a scheme chosen at run time) is none.
http_address='http://[][A-Za-z0-9.:_-]+'
loopback_host='\blocalhost\b|(^|[^0-9.])127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}|\[::1\]'
status=0
report() { # program, finding
  echo "$1: $2"
  status=1
}

for program in StartKelo.exe mftapply.exe FaultSender.exe; do
  file=$bin/$program
  if [ ! -f "$file" ]; then
    echo "$file: missing" >&2
    exit 2
  fi
  if cmp -s -n 2 "$file" <(printf MZ) && command -v osslsigncode >/dev/null &&
    osslsigncode remove-signature -in "$file" -out "$scratch/$program" >/dev/null 2>&1; then
    file=$scratch/$program
  fi
  { strings -a -n 4 "$file"; strings -a -n 4 -e l "$file"; } >"$scratch/texts"
  for name in $(grep -oE 'KELO_[A-Z0-9_]+' "$scratch/texts" | sort -u || true); do
    report "$program" "carries the variable name $name"
  done
  findings=$(
    grep -oE "$http_address" "$scratch/texts" | sed 's/^/plain http address /' || true
    grep -oiE "$loopback_host" "$scratch/texts" | sed -E 's/^[^0-9a-zA-Z[]//; s/^/host on this machine /' || true
  )
  while read -r finding; do
    [ -z "$finding" ] || report "$program" "$finding"
  done <<<"$(sort -u <<<"$findings")"

  server=""
  case $program in
    StartKelo.exe) server=$update_host ;;
    FaultSender.exe) server=$crash_host ;;
  esac
  if [ -n "$server" ] && ! grep -qxF "https://$server" "$scratch/texts"; then
    report "$program" "its server is not https://$server"
  fi
  if [ -n "$key" ] && [ "$program" != FaultSender.exe ]; then
    body=$(grep -v -- '-----' "$key" | tr -d '\n')
    tr -d '\n' <"$file" | grep -aqF -- "$body" || report "$program" "does not embed the public key $key"
  fi
done
if [ $status = 0 ]; then
  summary="StartKelo.exe, mftapply.exe, FaultSender.exe carry no test hook, no plain http address, no host on this machine"
  [ -z "$key" ] || summary+="; the launcher and the applier embed the key"
  [ -z "$update_host" ] || summary+="; the launcher asks https://$update_host"
  [ -z "$crash_host" ] || summary+="; the crash reporter sends to https://$crash_host"
  echo "$bin: $summary"
fi
exit $status
