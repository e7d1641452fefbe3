#!/usr/bin/env bash
# Makes, in folder $1, what the update tests trust and sign with; nothing is installed system-wide:
#   ca.pem                  the test CA the test build trusts
#   server.pem, server.key  a certificate for 127.0.0.1 issued by that CA
#   rogue.pem, rogue.key    a certificate for 127.0.0.1 from another CA
#   minisign.pub/.key       the release key; other.pub/.key a key nobody trusts
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
ca() {  # name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1-ca.key" -out "$1-ca.pem" \
    -days 2 -subj "/CN=Nivra test $1 CA" 2>/dev/null
}
leaf() {  # ca name, out name
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$2.key" -out "$2.csr" \
    -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$2.ext"
  openssl x509 -req -in "$2.csr" -CA "$1-ca.pem" -CAkey "$1-ca.key" -CAcreateserial -days 2 -extfile "$2.ext" \
    -out "$2.pem" 2>/dev/null
}
ca test
ca rogue
cp test-ca.pem ca.pem
leaf test server
leaf rogue rogue
minisign -G -W -f -p minisign.pub -s minisign.key >/dev/null
minisign -G -W -f -p other.pub -s other.key >/dev/null
