#!/usr/bin/env bash
# A throwaway code signing certificate for the test command: a certificate authority made for
# this run and a certificate it issues for code signing, as a vendor's would be. Writes into
# FOLDER: ca.pem (the authority, which verifiers trust), signing.p12 (certificate, chain and
# key, with the password in signing.pass), and the same as PEM: signing-cert.pem (certificate
# and chain), signing-key.pem. The authority's key is not kept.
# Usage: bash scripts/lib/test-signing-certificate.sh FOLDER
set -euo pipefail
out=${1:?usage: test-signing-certificate.sh FOLDER}
mkdir -p -m 700 "$out"
cd "$out"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca-key.pem -out ca.pem -days 2 \
  -subj "/CN=Kelo test code signing authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signing-key.pem -out signing.csr \
  -subj "/CN=Kelo test publisher" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
  extendedKeyUsage=codeSigning >signing.ext
openssl x509 -req -in signing.csr -CA ca.pem -CAkey ca-key.pem -set_serial "0x$(openssl rand -hex 8)" \
  -days 2 -extfile signing.ext -out signing-leaf.pem 2>/dev/null
cat signing-leaf.pem ca.pem >signing-cert.pem
openssl rand -hex 16 >signing.pass
openssl pkcs12 -export -in signing-leaf.pem -certfile ca.pem -inkey signing-key.pem \
  -passout file:signing.pass -out signing.p12
rm -f ca-key.pem signing.csr signing.ext signing-leaf.pem
