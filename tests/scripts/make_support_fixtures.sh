#!/usr/bin/env bash
# Fixtures for the runtime-support tests, made with the real tools: gzip members,
# a raw deflate stream and a small 7z archive.
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out/src"
cd "$out"
printf 'first member\n' > src/one.txt
head -c 100000 /dev/urandom | base64 > src/two.txt
gzip -c src/one.txt > two.gz
gzip -c -n src/two.txt >> two.gz
cat src/one.txt src/two.txt > two.expected
# Garbage after the last member is ignored.
cp two.gz trailing.gz && printf 'not gzip at all' >> trailing.gz
python3 - <<'PY'
import zlib
# A damaged trailer CRC in the second member: invert a byte of it.
gz = bytearray(open('two.gz', 'rb').read())
gz[-8] ^= 0xFF
open('badcrc.gz', 'wb').write(gz)
data = open('src/two.txt', 'rb').read()
c = zlib.compressobj(9, zlib.DEFLATED, -15)
raw = c.compress(data) + c.flush()
open('raw.deflate', 'wb').write(raw)
open('cut.deflate', 'wb').write(raw[: len(raw) // 2])
PY
mkdir -p seven/dir && printf 'hello 7z\n' > seven/hello.txt && printf 'nested\n' > seven/dir/inner.txt
(cd seven && 7z a -bd -bso0 ../small.7z hello.txt dir >/dev/null)
