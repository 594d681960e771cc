#!/usr/bin/env bash
# Test fixture (host side): a test root, code-signing certificates and signed copies
# of the self-update probes, for the signature rule of launcher updates.
#   make_signed_probes.sh OUT_DIR PROBE_V1 PROBE_V2
# Writes into OUT_DIR: ca.der, v1-a.exe (the running launcher, signer "a"), and the
# updates v2-a.exe (same signer), v2-a-renewed.exe (same subject, new key),
# v2-b.exe (another subject), v2-unsigned.exe, v2-a-tampered.exe (one byte changed
# after signing, checksum fixed). Without osslsigncode it writes only a note, and
# the test skips.
set -euo pipefail
out=$1 v1=$2 v2=$3
rm -rf "$out"
mkdir -p "$out"
if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
  echo "osslsigncode or openssl missing" > "$out/missing.txt"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/ext.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Tovanel Test Root
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.crt" \
  -days 30 -config "$work/ext.cnf" -extensions ca 2>/dev/null
openssl x509 -in "$work/ca.crt" -outform DER -out "$out/ca.der"

certificate() {  # name subject
  openssl req -new -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" -subj "$2" 2>/dev/null
  openssl x509 -req -in "$work/$1.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial \
    -out "$work/$1.crt" -days 30 -extfile "$work/ext.cnf" -extensions signer 2>/dev/null
}
certificate a "/O=Tovanel Test/CN=Game Operator"
certificate renewed "/O=Tovanel Test/CN=Game Operator"
certificate b "/O=Tovanel Test/CN=Someone Else"

sign() {  # certificate input output
  osslsigncode sign -certs "$work/$1.crt" -key "$work/$1.key" -h sha256 -in "$2" -out "$3" >/dev/null
}
sign a "$v1" "$out/v1-a.exe"
sign a "$v2" "$out/v2-a.exe"
sign renewed "$v2" "$out/v2-a-renewed.exe"
sign b "$v2" "$out/v2-b.exe"
cp "$v2" "$out/v2-unsigned.exe"

# A byte of code changed after signing, with the header checksum made right again so
# that only the signature's digest can tell.
python3 - "$out/v2-a.exe" "$out/v2-a-tampered.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = struct.unpack_from('<I', data, 0x3C)[0] + 24 + 64
data[len(data) // 3] ^= 0x55
total = 0
for i in range(0, len(data) - 1, 2):
    if i in (at, at + 2):
        continue
    total += data[i] | (data[i + 1] << 8)
    total = (total & 0xFFFF) + (total >> 16)
if len(data) % 2:
    total += data[-1]
total = (total & 0xFFFF) + (total >> 16)
struct.pack_into('<I', data, at, (total + len(data)) & 0xFFFFFFFF)
open(sys.argv[2], 'wb').write(data)
PY
