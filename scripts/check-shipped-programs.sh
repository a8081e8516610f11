#!/usr/bin/env bash
# Fails when a shipped program carries a variable name of our own (KELO_...): the mark
# of a test hook compiled into a program that should read no variable of its own. Given the
# publisher's public key, also fails when the launcher or the applier does not embed it.
# Usage: bash scripts/check-shipped-programs.sh BIN_FOLDER [PUBLIC_KEY_PEM]
set -euo pipefail
bin=${1:?usage: check-shipped-programs.sh BIN_FOLDER [PUBLIC_KEY_PEM]}
key=${2:-}
status=0
for program in StartKelo.exe mftapply.exe FaultSender.exe; do
  if [ ! -f "$bin/$program" ]; then
    echo "$bin/$program: missing" >&2
    exit 2
  fi
  names=$(grep -aoE 'KELO_[A-Z0-9_]+' "$bin/$program" | sort -u | tr '\n' ' ' || true)
  if [ -n "$names" ]; then
    echo "$program: $names"
    status=1
  fi
done
if [ -n "$key" ]; then
  body=$(grep -v -- '-----' "$key" | tr -d '\n')
  for program in StartKelo.exe mftapply.exe; do
    if ! tr -d '\n' < "$bin/$program" | grep -aqF -- "$body"; then
      echo "$program: does not embed the public key $key"
      status=1
    fi
  done
fi
exit $status

