#!/usr/bin/env bash
# Makes the RGZ, ZIP and 7z archives the handler tests unpack, with the real tools
# (gzip, Info-ZIP zip, Python's zipfile, the 7z tool, py7zr), into the folder $1.
# Hostile archives are written by Python's zipfile and py7zr, which store any name.
set -euo pipefail
out=${1:?usage: make_archive_fixtures.sh OUTPUT_FOLDER}
py=/usr/bin/python3   # the distribution's Python carries py7zr
sevenzip=$(command -v 7zz || command -v 7z)
rm -rf "$out"
mkdir -p "$out/tree" "$out/rgz" "$out/zip" "$out/7z"
out=$(cd "$out" && pwd)

# The tree most archives hold: a directory with a subdirectory, text that deflates,
# bytes that do not, an empty file and an empty directory.
cd "$out/tree"
mkdir -p data/sub data/emptydir
printf 'abc' > data/a.txt
for i in $(seq 1 400); do echo "line $i of a text that compresses well"; done > data/sub/x.txt
head -c 20000 /dev/urandom > data/rand.bin
: > data/empty.txt

# RGZ: records (type, name length with NUL, name, size and data for files) in gzip.
"$py" - "$out/rgz" <<'EOF'
import struct, sys, os
out = sys.argv[1]
def rec(kind, name, data=None):
    n = name.encode('latin-1') + b'\0'
    b = kind.encode() + bytes([len(n)]) + n
    if kind == 'f':
        b += struct.pack('<I', len(data)) + data
    return b
end = rec('e', 'end')
records = {
    'good': rec('d', 'data') + rec('f', 'data/a.txt', b'abc') + rec('d', 'data\\sub') +
            rec('f', 'data\\sub/big.bin', bytes(range(256)) * 4096) + end + b'ignored after the end',
    'part1': rec('d', 'data') + rec('f', 'data/a.txt', b'abc'),
    'part2': rec('f', 'data/b.txt', b'second member') + end,
    'nosub': rec('d', 'data') + rec('f', 'data/sub/b.txt', b'b') + end,
    'noend': rec('d', 'data') + rec('f', 'data/a.txt', b'abc'),
    'badname_0': rec('f', '../x', b'x') + end,
    'badname_1': rec('f', 'C:x', b'x') + end,
    'badname_2': rec('f', 'a?b', b'x') + end,
    'badname_3': rec('d', 'data') + rec('f', 'data\\..\\..\\x', b'x') + end,
    'badname_4': rec('f', 'nul.txt', b'x') + end,
    'badname_5': rec('f', 'x.txt:stream', b'x') + end,
    'badtype': rec('d', 'data') + b'z\x02a\x00' + end,
    'shortdata': rec('d', 'data') + b'f\x0bdata/a.txt\x00' + struct.pack('<I', 1000) + b'only a few',
    'claim': b'f\x0aclaim.txt\x00' + struct.pack('<I', 0xFFFFFFF0) + b'abc' + end,
}
for name, data in records.items():
    with open(os.path.join(out, name + '.raw'), 'wb') as f:
        f.write(data)
EOF
cd "$out/rgz"
for raw in *.raw; do gzip -n -c "$raw" > "${raw%.raw}.rgz"; done
cat part1.rgz part2.rgz > multi.rgz
# A member whose trailer CRC does not match its data.
cp good.rgz badcrc.rgz
size=$(stat -c %s badcrc.rgz)
printf '\x00\x00\x00\x00' | dd of=badcrc.rgz bs=1 seek=$((size - 8)) conv=notrunc status=none
rm -f ./*.raw
rm -f part1.rgz part2.rgz

# ZIP by Info-ZIP: directory entries, deflated and stored entries, an archive comment;
# then the same tree streamed to a pipe, which makes zip write data descriptors.
cd "$out/tree"
echo "an archive comment" | zip -q -r -z "$out/zip/infozip.zip" data
zip -q -r - data | cat > "$out/zip/stream.zip"

"$py" - "$out/zip" "$out/tree" <<'EOF'
import sys, os, zipfile
out, tree = sys.argv[1], sys.argv[2]
def path(n): return os.path.join(out, n)
with zipfile.ZipFile(path('python.zip'), 'w') as z:
    z.writestr('data/', '')
    z.writestr(zipfile.ZipInfo('data/stored.txt'), 'stored by python')
    z.writestr('data/deflated.txt', 'deflated ' * 1000, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('data/caf\u00e9.txt', 'utf-8 name', compress_type=zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(path('comment65535.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('c.txt', 'behind a long comment')
    z.comment = (b'PK\x01\x02 not a record ' * 4000)[:65535]
with zipfile.ZipFile(path('bzip2.zip'), 'w') as z:
    z.writestr('first.txt', 'before the bzip2 entry', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('second.txt', 'bzip2 data', compress_type=zipfile.ZIP_BZIP2)
# ZIP64 structures throughout, as for entries beyond 4 GiB: once as written (version
# needed 4.5), once with the version lowered so only the ZIP64 records tell.
limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 4, 0
with zipfile.ZipFile(path('zip64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big.txt', 'zip64 sizes')
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits
data = bytearray(open(path('zip64.zip'), 'rb').read())
for signature, at in ((b'PK\x03\x04', 4), (b'PK\x01\x02', 6)):
    pos = data.find(signature)
    data[pos + at:pos + at + 2] = (20).to_bytes(2, 'little')
open(path('zip64_v20.zip'), 'wb').write(data)
with zipfile.ZipFile(path('empty.zip'), 'w') as z:
    pass
with zipfile.ZipFile(path('nodirs.zip'), 'w') as z:
    z.writestr('a/b/c.txt', 'parents made on the way')
# Attributes of an archive made on Windows, with stray high bits, and a Unix mode.
with zipfile.ZipFile(path('attributes.zip'), 'w') as z:
    info = zipfile.ZipInfo('hidden.txt')
    info.create_system = 0
    info.external_attr = 0x40000000 | 0x20000000 | 0x22
    z.writestr(info, 'hidden file')
    info = zipfile.ZipInfo('unixmode.txt')
    info.create_system = 3
    info.external_attr = 0x81ED0000
    z.writestr(info, 'unix mode')
with zipfile.ZipFile(path('delete.zip'), 'w') as z:
    for n in ['data/', 'data/a.txt', 'data/sub/', 'data/sub/b.txt', 'top.txt']:
        z.writestr(n, '' if n.endswith('/') else 'x')
# A stored entry whose data no longer matches its CRC-32.
with zipfile.ZipFile(path('badcrc.zip'), 'w') as z:
    z.writestr('good.txt', 'intact entry')
    z.writestr('bad.txt', 'this text gets damaged')
data = bytearray(open(path('badcrc.zip'), 'rb').read())
at = data.find(b'this text gets damaged')
data[at] ^= 0x20
open(path('badcrc.zip'), 'wb').write(data)
# Truncated: the end of central directory record is cut off.
data = open(path('python.zip'), 'rb').read()
open(path('truncated.zip'), 'wb').write(data[:-10])
# 70,000 bytes behind the end record (farther than the longest comment reaches), and a
# single disk numbered 1; unzip reads both.
open(path('trailer.zip'), 'wb').write(data + bytes(70000))
end = data.rindex(b'PK\x05\x06')
open(path('disk1.zip'), 'wb').write(data[:end + 4] + b'\x01\x00\x01\x00' + data[end + 8:])
# A delete-marked patch naming what lies beside the game folder.
with zipfile.ZipFile(path('delete_evil.zip'), 'w') as z:
    for n in ['../outside_dir/', '../outside.txt']:
        info = zipfile.ZipInfo('x')
        info.filename = n
        z.writestr(info, '')
# One archive per hostile name; a harmless entry comes first.
evil = ['../evil.txt', 'c:/x', 'a/../../evil.txt', '..\\evil.txt', '/abs.txt', 'data/con.txt',
        'x.txt:stream', 'a/.. /evil.txt', '..', 'LPT1', 'a/...', 'tab\tname',
        '\uff0e\uff0e/evil.txt']   # fullwidth dots, stored as UTF-8, best-fit to ".."
for i, name in enumerate(evil):
    with zipfile.ZipFile(path('evil_%d.zip' % i), 'w') as z:
        z.writestr('harmless.txt', 'fine')
        info = zipfile.ZipInfo('x')
        info.filename = name   # stored as given, unlike the constructor's cleaning
        z.writestr(info, 'evil')
EOF

# 7z by the 7z tool: LZMA, LZMA2 in one solid block, BCJ before LZMA, with empty files
# and directories; py7zr; hostile names stored by py7zr.
cd "$out/tree"
"$sevenzip" a -bd -bso0 -t7z -m0=lzma -ms=off "$out/7z/lzma.7z" data
"$sevenzip" a -bd -bso0 -t7z -m0=lzma2 -ms=on "$out/7z/lzma2_solid.7z" data
"$sevenzip" a -bd -bso0 -t7z -m0=bcj -m1=lzma -ms=on "$out/7z/bcj.7z" data
# A block that claims to unpack to 1 TiB: the header (left uncompressed) is rewritten
# and its CRCs made right again.
cp data/a.txt "$out/7z/big.txt"
(cd "$out/7z" && "$sevenzip" a -bd -bso0 -t7z -mhc=off -m0=lzma -ms=off huge.7z big.txt && rm big.txt)
"$py" - "$out/7z/huge.7z" <<'EOF'
import struct, sys, zlib
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
offset, size, _ = struct.unpack_from('<QQI', data, 12)
header = data[32 + offset:32 + offset + size]
at = header.index(b'\x0c\x03\x00\x08')  # kCodersUnpackSize: 3 bytes, then kEnd, kSubStreamsInfo
header[at + 1:at + 2] = b'\xff' + (1 << 40).to_bytes(8, 'little')
data[32 + offset:] = header
struct.pack_into('<QQI', data, 12, offset, len(header), zlib.crc32(header))
struct.pack_into('<I', data, 8, zlib.crc32(bytes(data[12:32])))
open(path, 'wb').write(data)
EOF
"$py" - "$out/7z" "$out/tree" <<'EOF'
import sys, os, py7zr
out, tree = sys.argv[1], sys.argv[2]
def path(n): return os.path.join(out, n)
os.chdir(tree)
with py7zr.SevenZipFile(path('py7zr.7z'), 'w') as z:
    z.writeall('data')
with py7zr.SevenZipFile(path('delete.7z'), 'w') as z:
    z.writeall('data')
evil = ['../evil.txt', 'a\\b.txt', 'c:/x', '\u03a9mega.txt', 'data/aux', 'a/../../evil.txt',
        '\uff0e\uff0e/evil.txt']
for i, name in enumerate(evil):
    with py7zr.SevenZipFile(path('evil_%d.7z' % i), 'w') as z:
        z.write('data/a.txt', 'harmless.txt')
        z.write('data/a.txt', name)
data = open(path('lzma2_solid.7z'), 'rb').read()
open(path('truncated.7z'), 'wb').write(data[:len(data) // 2])
EOF
# Archives that claim sizes they cannot hold, and ones whose claims are real: made by
# zipfile and the 7z tool, then rewritten where the claim lives.
mkdir -p "$out/claims"
head -c 100000000 /dev/zero > "$out/claims/zeros.bin"
(cd "$out/claims" && "$sevenzip" a -bd -bso0 -t7z -m0=lzma2 -mx1 zeros.7z zeros.bin && rm zeros.bin)
mkdir -p "$out/claims/named"
for i in $(seq 1 40); do echo "$i" > "$out/claims/named/file_with_a_long_name_$i.txt"; done
(cd "$out/claims" && "$sevenzip" a -bd -bso0 -t7z -mhc=on header.7z named && rm -r named)
"$py" - "$out/claims" "$out/zip/python.zip" <<'EOF'
import struct, sys, zipfile, zlib
out, python_zip = sys.argv[1], sys.argv[2]
def path(n): return out + '/' + n
def number(value):  # a 7z number in its longest form
    return b'\xff' + value.to_bytes(8, 'little')
# The encoded header's folder claims 1 TiB; the start header's CRCs are made right again.
data = bytearray(open(path('header.7z'), 'rb').read())
offset, size, _ = struct.unpack_from('<QQI', data, 12)
header = bytes(data[32 + offset:32 + offset + size])
assert header[0] == 0x17, 'the 7z tool did not encode the header'
at = header.index(b'\x0c', header.index(b'\x0b'))   # kCodersUnpackSize after kFolder
length = 1 + bin(header[at + 1] | 0x100)[3:].index('0') if header[at + 1] != 0xff else 9
header = header[:at + 1] + number(1 << 40) + header[at + 1 + length:]
data[32 + offset:] = header
struct.pack_into('<QQI', data, 12, offset, len(header), zlib.crc32(header))
struct.pack_into('<I', data, 8, zlib.crc32(bytes(data[12:32])))
open(path('header.7z'), 'wb').write(data)
def end_record(data):
    return data.rindex(b'PK\x05\x06')
# The end record claims a central directory of 4 GiB.
data = bytearray(open(python_zip, 'rb').read())
struct.pack_into('<I', data, end_record(data) + 12, 0xFFFFFF00)
open(path('directory.zip'), 'wb').write(data)
# One entry of a few bytes that claims to inflate to 4 GiB, and a stored one that
# claims 4 GiB of data behind its header.
for name, method in (('deflated.zip', zipfile.ZIP_DEFLATED), ('stored.zip', zipfile.ZIP_STORED)):
    with zipfile.ZipFile(path(name), 'w', method) as z:
        z.writestr('claim.txt', 'a few bytes')
    data = bytearray(open(path(name), 'rb').read())
    central = data.index(b'PK\x01\x02')
    struct.pack_into('<I', data, central + 24, 0xFFFFFFF0)
    if method == zipfile.ZIP_STORED:
        struct.pack_into('<I', data, central + 20, 0xFFFFFFF0)
    open(path(name), 'wb').write(data)
# 64 entries that all point at one deflated stream of 4 MB of zeros.
with zipfile.ZipFile(path('shared.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('f00.bin', bytes(4 << 20))
data = bytes(open(path('shared.zip'), 'rb').read())
central = data.index(b'PK\x01\x02')
end = end_record(data)
record = data[central:end]
entries = b''.join(record.replace(b'f00.bin', b'f%02d.bin' % i) for i in range(64))
tail = bytearray(data[end:end + 22])
struct.pack_into('<HHII', tail, 8, 64, 64, len(entries), central)
open(path('shared.zip'), 'wb').write(data[:central] + entries + bytes(tail))
EOF

# For a nearly full disk: ten one-byte files and then "keep.txt", which the tests place
# beforehand; and one file of 3 MB.
mkdir -p "$out/disk/fill" "$out/disk/big"
for i in 0 1 2 3 4 5 6 7 8 9; do printf "$i" > "$out/disk/fill/f0$i.txt"; done
printf 'new content' > "$out/disk/fill/keep.txt"
head -c 3000000 /dev/zero > "$out/disk/big/big.bin"
for kind in fill big; do
  (cd "$out/disk/$kind" && zip -q -X -D "../$kind.zip" $(ls) &&
   "$sevenzip" a -bd -bso0 -t7z "../$kind.7z" $(ls))
done
"$py" - "$out/disk" <<'EOF'
import gzip, os, struct, sys
out = sys.argv[1]
def rec(kind, name, data=b''):
    n = name.encode() + b'\0'
    b = kind.encode() + bytes([len(n)]) + n
    return b + (struct.pack('<I', len(data)) + data if kind == 'f' else b'')
def write(name, raw):
    open(os.path.join(out, name), 'wb').write(gzip.compress(raw, mtime=0))
for kind in ('fill', 'big'):
    files = sorted(os.listdir(os.path.join(out, kind)))
    write(kind + '.rgz', b''.join(rec('f', f, open(os.path.join(out, kind, f), 'rb').read()) for f in files)
          + rec('e', 'end'))
# A bad record after a good one, then 50 MB of zeros that no record will use; and a good
# record of 8 MB.
write('bomb.rgz', rec('f', 'a.txt', b'abc') + b'z\x02a\x00' + bytes(50 << 20))
write('large.rgz', rec('f', 'large.bin', bytes(8 << 20)) + rec('e', 'end'))
EOF
rm -r "$out/disk/fill" "$out/disk/big"

# Double-byte names: characters whose second byte is "\" (0x5C) or "|" (0x7C) in the
# Japanese (932) or Traditional Chinese (950) code page, stored as UTF-8 (ZIP), UTF-16
# (7z) and in the code page itself (RGZ, and ZIP without the UTF-8 flag).
mkdir -p "$out/dbcs"
"$py" - "$out/dbcs" <<'EOF'
import os, struct, sys, tempfile, zipfile, gzip, py7zr
out = sys.argv[1]
work = tempfile.mkdtemp()
names = {'932': ['data/\u8868\u793a.txt', 'data/\u30dd\u30b9\u30bf\u30fc.txt', '\u30bd\u30d5\u30c8/\u5341.txt'],
         '950': ['data/\u8a31\u529f.txt', 'data/\u56db\u5e06.txt', '\u8a31\u529f/\u5341.txt']}
def content(name): return ('content of ' + name).encode('utf-8')
class RawName(zipfile.ZipInfo):
    # zipfile would store a name outside ASCII as UTF-8 and flag it; these stay bytes.
    __slots__ = ('raw',)
    def __init__(self, raw):
        super().__init__(raw.decode('latin-1'))
        self.raw = raw
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits
def rec(kind, raw, data=None):
    n = raw + b'\0'
    b = kind.encode() + bytes([len(n)]) + n
    if kind == 'f':
        b += struct.pack('<I', len(data)) + data
    return b
for cp, list_ in names.items():
    with zipfile.ZipFile(os.path.join(out, 'utf8_%s.zip' % cp), 'w', zipfile.ZIP_DEFLATED) as z:
        for n in list_:
            z.writestr(n, content(n))
    # Names in the code page itself, as archivers on such systems write them.
    with zipfile.ZipFile(os.path.join(out, 'ansi_%s.zip' % cp), 'w', zipfile.ZIP_DEFLATED) as z:
        for n in list_:
            info = RawName(n.encode('cp' + cp))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content(n))
    with py7zr.SevenZipFile(os.path.join(out, 'names_%s.7z' % cp), 'w') as z:
        for i, n in enumerate(list_):
            source = os.path.join(work, '%s_%d' % (cp, i))
            open(source, 'wb').write(content(n))
            z.write(source, n)
    raw = b''
    made = set()
    for n in list_:
        folder = n.rsplit('/', 1)[0]
        if folder not in made:
            raw += rec('d', folder.encode('cp' + cp))
            made.add(folder)
        raw += rec('f', n.replace('/', '\\').encode('cp' + cp), content(n))
    raw += rec('e', b'end')
    with open(os.path.join(out, 'names_%s.rgz' % cp), 'wb') as f:
        f.write(gzip.compress(raw, mtime=0))
# A lead byte before "/": no character of either code page. Read byte by byte it would
# end in ".." components that climb out of the folder.
with zipfile.ZipFile(os.path.join(out, 'illformed.zip'), 'w') as z:
    z.writestr('harmless.txt', 'fine')
    z.writestr(RawName(b'a\x95/../../evil.txt'), 'evil')
EOF
echo "archive fixtures ready in $out"
