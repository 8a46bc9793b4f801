#!/bin/sh
# Regenerates ca_certificates.pem, the root certificates built into the program,
# from the Mozilla set of Debian's ca-certificates package. Only the package's own
# files are read (never /etc/ssl/certs, which also holds local additions), and
# each certificate is re-encoded by openssl so the bundle holds bare PEM blocks
# without headers or comments, in file-name order.
set -eu
src=/usr/share/ca-certificates/mozilla
out=$(dirname "$0")/ca_certificates.pem
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
count=0
for f in $(LC_ALL=C ls "$src"/*.crt); do
  openssl x509 -in "$f" -outform PEM >>"$tmp"
  count=$((count + 1))
done
if [ "$count" -eq 0 ]; then
  echo "no certificates in $src (is ca-certificates installed?)" >&2
  exit 1
fi
mv "$tmp" "$out"
trap - EXIT
echo "wrote $count certificates to $out ($(dpkg-query -W -f='${Version}' ca-certificates 2>/dev/null || echo unknown version))"
