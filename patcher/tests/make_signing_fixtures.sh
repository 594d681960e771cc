#!/usr/bin/env bash
# Test fixture (host side): keys, signatures and signed patch sites made by openssl and
# sha256sum, for the signed patches of patch_signature.h. Private keys are made here
# at every run; none is committed.
#   make_signing_fixtures.sh OUT_DIR NEXT_LAUNCHER
# Writes into OUT_DIR:
#   keys/      a.pem (openssl ecparam -genkey: "EC PARAMETERS" and "EC PRIVATE KEY"),
#              a-pkcs8.pem, a-crlf.pem, a-encrypted.pem (PKCS#8 with a pass phrase),
#              a-encrypted-sec1.pem, a-no-public.pem, b.pem, p384.pem, rsa.pem;
#              NAME.b64 the one-line PatchSignatureKey of a, b, p384, rsa, ed25519,
#              a-compressed, a-explicit, a-off-curve (a with its last byte changed, which
#              openssl refuses too);
#              a.fingerprint (sha256sum of a's DER public key); a.pub.pem
#   messages/  NAME.txt and NAME.sig signed by a: short (R or S below 32 bytes, a DER
#              signature under 70 bytes), long (72 bytes), plain
#   site/      a good signed set: plist.txt (WebListVer 1), data/readme.txt, maps.zip,
#              plist.txt.sha256 and plist.txt.sha256.sig
#   variants/  NAME.sha256 and NAME.sha256.sig, each signed by a unless named: missing-file
#              (no line for maps.zip), other-key (the good sums, signed by b), crlf,
#              duplicate, leaving (a name with ".."), malformed (one blank), absolute
#              (a name beginning with "/"), big (200,000 lines, the list's first)
#   old/       plist.txt of the same site before its last two patches, with its sums and
#              signature (a replayed older list)
#   stop/      plist.txt "1 data/readme.txt stop" then maps.zip, signed without maps.zip
#   update/    plist.txt "1 tovanel.new", tovanel.new (the next launcher), sums, signature
set -euo pipefail
out=$1 next=$2
rm -rf "$out"
mkdir -p "$out"/{keys,messages,site/data,variants,old,stop,update}
cd "$out"

b64() { openssl pkey -pubin -in "$1" -outform DER | base64 -w0; }

# Keys.
openssl ecparam -name prime256v1 -genkey -out keys/a.pem
openssl pkcs8 -topk8 -nocrypt -in keys/a.pem -out keys/a-pkcs8.pem
sed 's/$/\r/' keys/a.pem > keys/a-crlf.pem
openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret -in keys/a.pem -out keys/a-encrypted.pem
openssl ec -in keys/a.pem -aes256 -passout pass:secret -out keys/a-encrypted-sec1.pem 2>/dev/null
openssl ec -in keys/a.pem -no_public -out keys/a-no-public.pem 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out keys/b.pem
openssl ecparam -name secp384r1 -genkey -noout -out keys/p384.pem
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out keys/rsa.pem 2>/dev/null
openssl genpkey -algorithm ed25519 -out keys/ed25519.pem
for k in a b p384 rsa ed25519; do
  openssl pkey -in keys/$k.pem -pubout -out keys/$k.pub.pem
  b64 keys/$k.pub.pem > keys/$k.b64
done
openssl ec -in keys/a.pem -pubout -conv_form compressed -outform DER 2>/dev/null | base64 -w0 > keys/a-compressed.b64
openssl ec -in keys/a.pem -pubout -param_enc explicit -outform DER 2>/dev/null | base64 -w0 > keys/a-explicit.b64
openssl pkey -pubin -in keys/a.pub.pem -outform DER | sha256sum | cut -c1-64 > keys/a.fingerprint
# The same key with the last byte of Y changed: almost surely off the curve (the test
# checks that openssl agrees).
openssl pkey -pubin -in keys/a.pub.pem -outform DER > keys/a.der
python3 - keys/a.der keys/a-off-curve.b64 <<'PY'
import base64, sys
der = bytearray(open(sys.argv[1], 'rb').read())
der[-1] ^= 1
open(sys.argv[2], 'w').write(base64.b64encode(bytes(der)).decode())
PY
base64 -d keys/a-off-curve.b64 > keys/a-off-curve.der
if openssl pkey -pubin -inform DER -in keys/a-off-curve.der -noout 2>/dev/null; then
  echo "openssl takes the changed key: make the fixtures again" >&2
  exit 1
fi

# Signatures of messages, of each DER length class.
sign() { openssl dgst -sha256 -sign keys/a.pem -out "$2" "$1"; }
echo "a plain message" > messages/plain.txt
sign messages/plain.txt messages/plain.sig
for kind in short long; do
  for i in $(seq 1 4000); do
    echo "message $kind $i" > messages/$kind.txt
    sign messages/$kind.txt messages/$kind.sig
    size=$(stat -c %s messages/$kind.sig)
    if [ $kind = short ] && [ "$size" -lt 70 ]; then break; fi
    if [ $kind = long ] && [ "$size" -eq 72 ]; then break; fi
  done
done

# The good site: a plain file in a folder, a ZIP archive, a deletion.
printf 'read me, version 2\n' > site/data/readme.txt
mkdir -p zipped/maps
printf 'map one\n' > zipped/maps/one.txt
printf 'map two\n' > zipped/maps/two.txt
(cd zipped && zip -qX -r ../site/maps.zip maps)
rm -rf zipped
printf '1 data/readme.txt\n2 maps.zip\n3 old.txt delete\n' > site/plist.txt
(cd site && sha256sum plist.txt data/readme.txt maps.zip > plist.txt.sha256)
openssl dgst -sha256 -sign keys/a.pem -out site/plist.txt.sha256.sig site/plist.txt.sha256

# Variants of the sums, each signed with openssl.
good=site/plist.txt.sha256
grep -v maps.zip $good > variants/missing-file.sha256
cp $good variants/other-key.sha256
sed 's/$/\r/' $good > variants/crlf.sha256
{ cat $good; grep readme $good; } > variants/duplicate.sha256
{ cat $good; echo "$(sha256sum site/data/readme.txt | cut -c1-64)  data/../../secret.txt"; } > variants/leaving.sha256
{ cat $good; echo "$(sha256sum site/data/readme.txt | cut -c1-64) data/one-blank.txt"; } > variants/malformed.sha256
{ cat $good; echo "$(sha256sum site/data/readme.txt | cut -c1-64)  /etc/passwd"; } > variants/absolute.sha256
python3 - $good variants/big.sha256 <<'PY'
import sys
good = open(sys.argv[1]).read()
with open(sys.argv[2], 'w') as f:
    f.write(good)
    for i in range(200000):
        f.write('%064x  filler/%06d.bin\n' % (i, i))
PY
for v in missing-file crlf duplicate leaving malformed absolute big; do
  openssl dgst -sha256 -sign keys/a.pem -out variants/$v.sha256.sig variants/$v.sha256
done
openssl dgst -sha256 -sign keys/b.pem -out variants/other-key.sha256.sig variants/other-key.sha256

# The same site one release earlier: only its first patch.
printf '1 data/readme.txt\n' > old/plist.txt
mkdir -p old/data
printf 'read me, version 2\n' > old/data/readme.txt
(cd old && sha256sum plist.txt data/readme.txt > plist.txt.sha256)
openssl dgst -sha256 -sign keys/a.pem -out old/plist.txt.sha256.sig old/plist.txt.sha256

# A list whose first entry stops the run: the sums need not hold what comes after it.
mkdir -p stop/data
cp site/data/readme.txt stop/data/readme.txt
printf '1 data/readme.txt stop\n2 maps.zip\n' > stop/plist.txt
(cd stop && sha256sum plist.txt data/readme.txt > plist.txt.sha256)
openssl dgst -sha256 -sign keys/a.pem -out stop/plist.txt.sha256.sig stop/plist.txt.sha256

# A new launcher, delivered as tovanel.new.
cp "$next" update/tovanel.new
printf '1 tovanel.new\n' > update/plist.txt
(cd update && sha256sum plist.txt tovanel.new > plist.txt.sha256)
openssl dgst -sha256 -sign keys/a.pem -out update/plist.txt.sha256.sig update/plist.txt.sha256
echo "signing fixtures in $out"
