#!/usr/bin/env bash
# Test fixture (host side) for tovanel-tool brand: what an operator brings besides a
# configuration and a skin, made by real tools.
#   make_brand_fixtures.sh OUT_DIR TOVANEL_EXE
# Writes into OUT_DIR: operator.ico (ImageMagick: a 48 and a 16 pixel image) and,
# when osslsigncode and openssl are there, signed.exe (the plain launcher signed
# with a throw-away certificate).
set -euo pipefail
out=$1 launcher=$2
rm -rf "$out"
mkdir -p "$out"
convert -size 48x48 xc:'#1f4e9c' -fill '#f2c14e' -draw 'circle 24,24 24,6' \
  -define icon:auto-resize=48,16 "$out/operator.ico"
if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -days 30 -subj "/O=Tovanel Test/CN=Project Release" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -in "$launcher" \
  -out "$out/signed.exe" >/dev/null
