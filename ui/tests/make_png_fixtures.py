#!/usr/bin/env python3
"""Test images for the PNG decoder, made by real encoders before the tests run.

  make_png_fixtures.py OUT_DIR [SKIN_DIR]

ImageMagick writes images of every colour type and bit depth it can be told to, each
filter type, tRNS and multi-chunk data; its own decoding of each file (16-bit RGBA,
reduced here to the high-order bytes) is the expected result. Python's zlib and the
chunk writer below make what ImageMagick cannot be asked for (every filter on every
row kind, keys at every depth, chunk order and damage of every kind); their expected
pixels are the samples the writer encoded. The skin images of SKIN_DIR get
ImageMagick references too.

OUT_DIR/manifest.txt has one line per image, tab-separated:
  file  expected-result  options  width  height  checks
options 1 is PNGDECODE_TRAILING_OK; checks is "-", or "claim" for a small file whose
header claims a huge image (its decoding must stay small in memory). Each PNG_OK
file has FILE.rgba beside it: width x height x 4 bytes, R G B A, top row first.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

SIGNATURE = b'\x89PNG\r\n\x1a\n'
BITS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}

out_dir = sys.argv[1]
skin_dir = sys.argv[2] if len(sys.argv) > 2 else None
manifest = []


def record(name, data, expect, width=0, height=0, rgba=None, options=0, checks='-'):
    with open(os.path.join(out_dir, name), 'wb') as f:
        f.write(data)
    if expect == 'PNG_OK':
        assert rgba is not None and len(rgba) == width * height * 4, name
        with open(os.path.join(out_dir, name + '.rgba'), 'wb') as f:
            f.write(rgba)
    manifest.append('\t'.join([name, expect, str(options), str(width), str(height), checks]))


# ---------------------------------------------------------------- chunk writer

def chunk(kind, data=b'', crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', crc & 0xFFFFFFFF)


def ihdr(width, height, depth, colour, interlace=0, compression=0, filtering=0):
    return chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour, compression,
                                      filtering, interlace))


def idat_chunks(compressed, pieces):
    """The compressed stream cut into IDAT chunks of the given sizes (the rest last)."""
    chunks, at = [], 0
    for size in pieces:
        chunks.append(chunk(b'IDAT', compressed[at:at + size]))
        at += size
    chunks.append(chunk(b'IDAT', compressed[at:]))
    return chunks


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prev, step):
    out = bytearray([kind])
    for i, x in enumerate(row):
        left = row[i - step] if i >= step else 0
        up = prev[i] if prev is not None else 0
        upper_left = prev[i - step] if prev is not None and i >= step else 0
        predictor = (0, left, up, (left + up) // 2, paeth(left, up, upper_left))[kind]
        out.append((x - predictor) & 0xFF)
    return bytes(out)


def filtered(rows, bits_per_pixel, filters):
    """The scanlines with the filter of each row (filters cycles)."""
    step = max(1, bits_per_pixel // 8)
    data, prev = bytearray(), None
    for y, row in enumerate(rows):
        data += filter_row(filters[y % len(filters)], row, prev, step)
        prev = row
    return bytes(data)


def pack(samples, depth):
    """One row of samples at the bit depth, most significant bits first."""
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, used = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        used += depth
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def to8(sample, depth):
    if depth == 16:
        return sample >> 8
    return sample * 255 // ((1 << depth) - 1)


def expected_rgba(colour, depth, pixels, palette=None, alphas=None, key=None):
    """RGBA bytes of rows of sample tuples, as the writer means them."""
    out = bytearray()
    mask = 0xFFFF if depth == 16 else (1 << depth) - 1
    for row in pixels:
        for p in row:
            if colour == 0:
                g = to8(p[0], depth)
                out += bytes([g, g, g, 0 if key is not None and p[0] == key[0] & mask else 255])
            elif colour == 2:
                keyed = key is not None and all(p[c] == key[c] & mask for c in range(3))
                out += bytes([to8(p[0], depth), to8(p[1], depth), to8(p[2], depth), 0 if keyed else 255])
            elif colour == 3:
                r, g, b = palette[p[0]]
                a = alphas[p[0]] if alphas is not None and p[0] < len(alphas) else 255
                out += bytes([r, g, b, a])
            elif colour == 4:
                g = to8(p[0], depth)
                out += bytes([g, g, g, to8(p[1], depth)])
            else:
                out += bytes(to8(v, depth) for v in p)
    return bytes(out)


def sample_pixels(colour, depth, width, height, seed, levels=None):
    """Rows of sample tuples: gradients with noise, so every filter has work to do."""
    rng = random.Random(seed)
    top = (1 << depth) - 1 if levels is None else levels - 1
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            row.append(tuple(
                min(top, max(0, (x * 7 + y * 13 + c * 29) * top // (width * 7 + height * 13 + 60)
                             + rng.randrange(-top // 8 - 1, top // 8 + 2)))
                for c in range(CHANNELS[colour])))
        rows.append(row)
    return rows


def raw_rows(colour, depth, pixels):
    return [pack([s for p in row for s in p], depth) for row in pixels]


def make_png(colour, depth, pixels, filters=(0, 1, 2, 3, 4), palette=None, alphas=None, key=None,
             pieces=(), before_idat=(), between_idat=None, level=9, extra=b''):
    """A PNG of the pixel rows: the chunks in order, the IDAT data cut into pieces,
    `between_idat` after the first IDAT piece, and `extra` appended to the stream."""
    width, height = len(pixels[0]), len(pixels)
    bpp = depth * CHANNELS[colour]
    compressed = zlib.compress(filtered(raw_rows(colour, depth, pixels), bpp, filters) + extra, level)
    chunks = [ihdr(width, height, depth, colour)]
    if palette is not None:
        chunks.append(chunk(b'PLTE', b''.join(bytes(c) for c in palette)))
    if alphas is not None:
        chunks.append(chunk(b'tRNS', bytes(alphas)))
    if key is not None:
        chunks.append(chunk(b'tRNS', b''.join(struct.pack('>H', k) for k in key)))
    chunks += list(before_idat)
    data = idat_chunks(compressed, pieces)
    if between_idat is not None:
        data.insert(1, between_idat)
    return SIGNATURE + b''.join(chunks + data) + chunk(b'IEND')


def palette_of(count, seed):
    rng = random.Random(seed)
    return [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(count)]


# ------------------------------------------------------- hand-built valid images

def hand_built_valid():
    text = chunk(b'tEXt', b'Comment\0between image data')
    for colour, depths in BITS.items():
        for depth in depths:
            for first in range(5):
                # Odd sizes leave unused bits in packed rows; the first row tries
                # every filter once across the five images.
                filters = tuple((first + i) % 5 for i in range(5))
                name = 'hand_c%d_d%d_f%d.png' % (colour, depth, first)
                palette = alphas = None
                if colour == 3:
                    palette = palette_of(1 << depth, colour * 100 + depth)
                width, height = 13 + first, 9
                pixels = sample_pixels(colour, depth, width, height, seed=zlib.crc32(name.encode()))
                data = make_png(colour, depth, pixels, filters, palette=palette, pieces=(1, 7, 20),
                                between_idat=text if first == 2 else None)
                record(name, data, 'PNG_OK', width, height, expected_rgba(colour, depth, pixels, palette))

    # tRNS of every colour type that has one; keys chosen among the pixels' values.
    for depth in BITS[0]:
        pixels = sample_pixels(0, depth, 11, 6, seed=depth)
        key = (pixels[2][3][0],)
        record('trns_grey_d%d.png' % depth, make_png(0, depth, pixels, key=key), 'PNG_OK', 11, 6,
               expected_rgba(0, depth, pixels, key=key))
    for depth in BITS[2]:
        pixels = sample_pixels(2, depth, 10, 5, seed=depth + 50)
        key = pixels[1][4]
        pixels[3][7] = key
        record('trns_rgb_d%d.png' % depth, make_png(2, depth, pixels, key=key), 'PNG_OK', 10, 5,
               expected_rgba(2, depth, pixels, key=key))
    # Exactly the pixels (10, 20, 30) become transparent; (10, 20, 31) does not.
    pixels = [[(10, 20, 30), (10, 20, 31), (30, 20, 10)], [(0, 0, 0), (10, 20, 30), (255, 255, 255)]]
    record('trns_rgb_key_10_20_30.png', make_png(2, 8, pixels, key=(10, 20, 30)), 'PNG_OK', 3, 2,
           expected_rgba(2, 8, pixels, key=(10, 20, 30)))
    # Four entries and a 2-byte tRNS: entries 2 and 3 stay opaque.
    palette = [(200, 10, 10), (10, 200, 10), (10, 10, 200), (250, 250, 0)]
    pixels = [[(0,), (1,), (2,), (3,)], [(3,), (2,), (1,), (0,)]]
    record('trns_palette_short.png', make_png(3, 2, pixels, palette=palette, alphas=(0, 128)), 'PNG_OK',
           4, 2, expected_rgba(3, 2, pixels, palette, alphas=(0, 128)))
    for depth in BITS[3]:
        count = min(1 << depth, 200)
        palette = palette_of(count, depth + 7)
        alphas = [random.Random(depth).randrange(256) for _ in range(count // 2 + 1)]
        pixels = sample_pixels(3, depth, 9, 7, seed=depth + 9, levels=count)
        record('trns_palette_d%d.png' % depth, make_png(3, depth, pixels, palette=palette, alphas=alphas),
               'PNG_OK', 9, 7, expected_rgba(3, depth, pixels, palette, alphas))

    # A 16-bit truecolour + alpha pixel keeps the high-order bytes, without rounding.
    pixels = [[(0x1234, 0x5678, 0x9ABC, 0xDEF0), (0x00FF, 0xFF00, 0x80FF, 0x7FFF)]]
    record('rgba16_high_bytes.png', make_png(6, 16, pixels), 'PNG_OK', 2, 1, expected_rgba(6, 16, pixels))
    # A 1-bit grey image: set bits are white, clear bits black.
    pixels = [[(1,), (0,), (1,), (1,), (0,), (0,), (0,), (1,), (1,)]]
    record('grey1_bits.png', make_png(0, 1, pixels), 'PNG_OK', 9, 1, expected_rgba(0, 1, pixels))
    # A 3 x 2 image for the bottom-up copies.
    pixels = [[(1, 2, 3, 4), (5, 6, 7, 8), (9, 10, 11, 12)], [(13, 14, 15, 16), (17, 18, 19, 20), (21, 22, 23, 24)]]
    record('rgba_3x2.png', make_png(6, 8, pixels), 'PNG_OK', 3, 2, expected_rgba(6, 8, pixels))
    # Single pixels.
    for colour, depth in ((0, 1), (3, 1), (6, 16)):
        pixels = [[tuple(1 for _ in range(CHANNELS[colour]))]]
        palette = [(1, 2, 3), (4, 5, 6)] if colour == 3 else None
        record('one_pixel_c%d_d%d.png' % (colour, depth), make_png(colour, depth, pixels, palette=palette),
               'PNG_OK', 1, 1, expected_rgba(colour, depth, pixels, palette))

    pixels = sample_pixels(6, 8, 20, 10, seed=77)
    rgba = expected_rgba(6, 8, pixels)
    # Ancillary chunks before IHDR and between IDATs are skipped; so is a PLTE of a
    # truecolour image; empty IDAT chunks are fine.
    before = SIGNATURE + chunk(b'tEXt', b'Title\0first')
    body = make_png(6, 8, pixels)[len(SIGNATURE):]
    record('ancillary_before_header.png', before + body, 'PNG_OK', 20, 10, rgba)
    record('truecolour_with_palette.png',
           make_png(6, 8, pixels, before_idat=[chunk(b'PLTE', bytes(range(12)))]), 'PNG_OK', 20, 10, rgba)
    record('empty_idat_chunks.png', make_png(6, 8, pixels, pieces=(0, 5, 0, 100, 0)), 'PNG_OK', 20, 10, rgba)
    # Inflated data beyond the last row is not written anywhere and does no harm.
    record('extra_inflated_rows.png', make_png(6, 8, pixels, extra=bytes(500)), 'PNG_OK', 20, 10, rgba)
    # Bytes after IEND: accepted with the option, refused without it.
    whole = make_png(6, 8, pixels)
    record('trailing_allowed.png', whole + b'junk', 'PNG_OK', 20, 10, rgba, options=1)
    record('trailing_refused.png', whole + b'junk', 'PNG_E_TRAILING_DATA')
    # A larger image over many chunks.
    pixels = sample_pixels(6, 16, 300, 40, seed=99)
    record('rgba16_many_chunks.png', make_png(6, 16, pixels, pieces=tuple([997] * 30)), 'PNG_OK', 300, 40,
           expected_rgba(6, 16, pixels))


# ------------------------------------------------------------ damaged images

def hand_built_damaged():
    pixels = sample_pixels(2, 8, 8, 4, seed=5)
    good = make_png(2, 8, pixels)
    head = SIGNATURE + ihdr(8, 4, 8, 2)
    stream = zlib.compress(filtered(raw_rows(2, 8, pixels), 24, (1,)))
    image_data = chunk(b'IDAT', stream)
    end = chunk(b'IEND')
    pal_pixels = [[(0,), (1,), (2,), (3,)], [(4,), (0,), (0,), (0,)]]
    pal_stream = zlib.compress(filtered(raw_rows(3, 8, pal_pixels), 8, (0,)))
    pal4 = chunk(b'PLTE', bytes(range(12)))

    def damage(name, data, expect):
        record(name, data, expect)

    damage('empty.png', b'', 'PNG_E_READ')
    damage('short_signature.png', SIGNATURE[:5], 'PNG_E_READ')
    damage('bad_signature.png', b'\x89PNG\r\n\x1a\x0b' + good[8:], 'PNG_E_SIGNATURE')
    damage('no_iend.png', good[:-12], 'PNG_E_READ')
    damage('cut_in_chunk.png', good[:-30], 'PNG_E_READ')
    damage('cut_in_crc.png', good[:-2], 'PNG_E_READ')
    damage('crc_ancillary.png', head + chunk(b'tEXt', b'a\0b', crc=0x12345678) + image_data + end, 'PNG_E_CRC')
    damage('crc_idat.png', head + chunk(b'IDAT', stream, crc=zlib.crc32(b'IDAT' + stream) ^ 1) + end, 'PNG_E_CRC')
    damage('crc_iend.png', head + image_data + chunk(b'IEND', crc=0), 'PNG_E_CRC')
    damage('private_critical.png', head + chunk(b'CpRV', b'x') + image_data + end, 'PNG_E_PRIVATE_CRITICAL')
    damage('unsupported_critical.png', head + chunk(b'CPRV', b'x') + image_data + end, 'PNG_E_UNSUPPORTED_CRITICAL')
    damage('ihdr_length.png', SIGNATURE + chunk(b'IHDR', struct.pack('>IIBBBB', 8, 4, 8, 2, 0, 0)) + image_data + end,
           'PNG_E_CHUNK_LENGTH')
    damage('plte_length.png', head + chunk(b'PLTE', bytes(7)) + image_data + end, 'PNG_E_CHUNK_LENGTH')
    damage('trns_grey_length.png', SIGNATURE + ihdr(8, 4, 8, 0) + chunk(b'tRNS', bytes(3)) + end, 'PNG_E_CHUNK_LENGTH')
    damage('trns_rgb_length.png', head + chunk(b'tRNS', bytes(2)) + image_data + end, 'PNG_E_CHUNK_LENGTH')
    damage('iend_length.png', head + image_data + chunk(b'IEND', b'\0'), 'PNG_E_IEND_LENGTH')
    damage('second_ihdr.png', head + ihdr(8, 4, 8, 2) + image_data + end, 'PNG_E_CHUNK_ORDER')
    damage('plte_before_ihdr.png', SIGNATURE + chunk(b'PLTE', bytes(3)) + ihdr(8, 4, 8, 2), 'PNG_E_CHUNK_ORDER')
    damage('idat_before_ihdr.png', SIGNATURE + image_data + end, 'PNG_E_CHUNK_ORDER')
    damage('trns_before_ihdr.png', SIGNATURE + chunk(b'tRNS', bytes(6)) + end, 'PNG_E_CHUNK_ORDER')
    damage('plte_after_idat.png', head + image_data + chunk(b'PLTE', bytes(3)) + end, 'PNG_E_CHUNK_ORDER')
    damage('second_plte.png', head + chunk(b'PLTE', bytes(3)) + chunk(b'PLTE', bytes(3)) + image_data + end,
           'PNG_E_CHUNK_ORDER')
    damage('trns_after_idat.png',
           head + chunk(b'IDAT', stream[:10]) + chunk(b'tRNS', bytes(6)) + chunk(b'IDAT', stream[10:]) + end,
           'PNG_E_CHUNK_ORDER')
    damage('second_trns.png', head + chunk(b'tRNS', bytes(6)) + chunk(b'tRNS', bytes(6)) + image_data + end,
           'PNG_E_CHUNK_ORDER')
    damage('trns_before_plte.png', SIGNATURE + ihdr(4, 2, 8, 3) + chunk(b'tRNS', b'\0') + pal4 +
           chunk(b'IDAT', pal_stream) + end, 'PNG_E_CHUNK_ORDER')
    for name, fields in (('width_zero', (0, 4, 8, 2)), ('height_zero', (8, 0, 8, 2)),
                         ('grey_depth_3', (8, 4, 3, 0)), ('colour_type_1', (8, 4, 8, 1)),
                         ('colour_type_7', (8, 4, 8, 7)), ('rgb_depth_4', (8, 4, 4, 2)),
                         ('palette_depth_16', (8, 4, 16, 3)), ('grey_alpha_depth_4', (8, 4, 4, 4)),
                         ('rgba_depth_1', (8, 4, 1, 6))):
        damage('header_%s.png' % name, SIGNATURE + ihdr(*fields) + image_data + end, 'PNG_E_HEADER')
    damage('header_compression.png', SIGNATURE + ihdr(8, 4, 8, 2, compression=1) + image_data + end, 'PNG_E_HEADER')
    damage('header_filter_method.png', SIGNATURE + ihdr(8, 4, 8, 2, filtering=1) + image_data + end, 'PNG_E_HEADER')
    damage('header_interlace_2.png', SIGNATURE + ihdr(8, 4, 8, 2, interlace=2) + image_data + end, 'PNG_E_HEADER')
    damage('interlaced.png', SIGNATURE + ihdr(8, 4, 8, 2, interlace=1) + image_data + end, 'PNG_E_INTERLACED')
    damage('palette_257.png', SIGNATURE + ihdr(4, 2, 8, 3) + chunk(b'PLTE', bytes(771)) + end, 'PNG_E_PALETTE_SIZE')
    damage('palette_in_grey.png', SIGNATURE + ihdr(4, 2, 8, 0) + chunk(b'PLTE', bytes(6)) + end, 'PNG_E_PALETTE_TYPE')
    damage('palette_in_grey_alpha.png', SIGNATURE + ihdr(4, 2, 8, 4) + chunk(b'PLTE', bytes(6)) + end,
           'PNG_E_PALETTE_TYPE')
    # Four entries, and a pixel with index 4.
    damage('palette_index.png', SIGNATURE + ihdr(4, 2, 8, 3) + pal4 + chunk(b'IDAT', pal_stream) + end,
           'PNG_E_PALETTE_INDEX')
    damage('palette_missing.png', SIGNATURE + ihdr(4, 2, 8, 3) + chunk(b'IDAT', pal_stream) + end,
           'PNG_E_PALETTE_INDEX')
    damage('trns_longer_than_palette.png', SIGNATURE + ihdr(4, 2, 8, 3) + pal4 + chunk(b'tRNS', bytes(5)) + end,
           'PNG_E_TRNS_SIZE')
    damage('trns_grey_alpha.png', SIGNATURE + ihdr(4, 2, 8, 4) + chunk(b'tRNS', bytes(2)) + end, 'PNG_E_TRNS_TYPE')
    damage('trns_rgba.png', SIGNATURE + ihdr(4, 2, 8, 6) + chunk(b'tRNS', bytes(6)) + end, 'PNG_E_TRNS_TYPE')
    damage('inflate_header.png', head + chunk(b'IDAT', b'\x78\x9c\xff\xff\xff\xff' + bytes(20)) + end, 'PNG_E_INFLATE')
    bad_adler = stream[:-1] + bytes([stream[-1] ^ 0x55])
    damage('inflate_adler.png', head + chunk(b'IDAT', bad_adler) + end, 'PNG_E_INFLATE')
    three_rows = zlib.compress(filtered(raw_rows(2, 8, pixels[:3]), 24, (1,)))
    damage('short_rows.png', head + chunk(b'IDAT', three_rows) + end, 'PNG_E_SHORT_DATA')
    damage('no_idat.png', head + end, 'PNG_E_SHORT_DATA')
    damage('stream_not_ended.png', head + chunk(b'IDAT', stream[:-6]) + end, 'PNG_E_SHORT_DATA')
    bad_filter = bytearray(filtered(raw_rows(2, 8, pixels), 24, (1,)))
    bad_filter[2 * 25] = 5
    damage('filter_5.png', head + chunk(b'IDAT', zlib.compress(bytes(bad_filter))) + end, 'PNG_E_FILTER')
    damage('data_after_stream_end.png', head + image_data + chunk(b'IDAT', b'\x78\x9c\x03\x00') + end,
           'PNG_E_INFLATE')
    damage('bytes_after_stream_end.png', head + chunk(b'IDAT', stream + b'\0') + end, 'PNG_E_INFLATE')

    # Small files that claim huge images; nothing in proportion to the claim may be
    # allocated. The real data of an 8 x 4 image stays behind the header.
    body = image_data + chunk(b'tEXt', b'Comment\0' + bytes(600)) + end
    # The last three claim no more than the data could inflate to, and fail when
    # the data runs out.
    for width, height, depth, colour in ((65535, 65535, 8, 6), (0x7FFFFFFF, 0x7FFFFFFF, 16, 6),
                                         (0xFFFFFFFF, 0xFFFFFFFF, 16, 6), (0xFFFFFFFF, 1, 8, 2),
                                         (1, 0xFFFFFFFF, 8, 2), (1000000, 1000, 1, 0), (20000, 20000, 8, 3),
                                         (2000, 2000, 1, 0), (300, 300, 8, 0), (8, 20000, 8, 2)):
        palette = chunk(b'PLTE', bytes(768)) if colour == 3 else b''
        record('claim_%dx%d_c%d_d%d.png' % (width, height, colour, depth),
               SIGNATURE + ihdr(width, height, depth, colour) + palette + body, 'PNG_E_SHORT_DATA', checks='claim')
    # A chunk claiming 4 GiB in a file of a few hundred bytes.
    record('claim_chunk_length.png', head + struct.pack('>I', 0xFFFFFFF0) + b'IDAT' + bytes(600),
           'PNG_E_READ', checks='claim')


# ----------------------------------------------------------------- ImageMagick

def magick(*args):
    subprocess.run(['convert'] + list(args), check=True, stderr=subprocess.DEVNULL)


def header_of(path):
    with open(path, 'rb') as f:
        data = f.read(33)
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', data[16:29])
    return width, height, depth, colour, interlace


def chunks_of(data):
    at, out = 8, []
    while at + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        out.append((kind, at, length))
        at += 12 + length
    return out


def filters_used(path):
    with open(path, 'rb') as f:
        data = f.read()
    width, height, depth, colour, _ = header_of(path)
    raw = zlib.decompress(b''.join(data[at + 8:at + 8 + n] for kind, at, n in chunks_of(data) if kind == b'IDAT'))
    row = (width * depth * CHANNELS[colour] + 7) // 8 + 1
    return {raw[y * row] for y in range(height)}


def magick_reference(path):
    """ImageMagick's decoding of the file, reduced to 8 bits by taking high-order bytes."""
    raw = subprocess.run(['convert', path, '-depth', '16', '-endian', 'MSB', 'rgba:-'], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return raw[0::2]


def record_magick(name, want=None):
    """An image ImageMagick wrote; want is the (bit depth, colour type) it was asked for."""
    path = os.path.join(out_dir, name)
    width, height, depth, colour, interlace = header_of(path)
    if want is not None and (depth, colour) != want:
        sys.exit('%s: ImageMagick wrote colour type %d depth %d, not %d/%d' % (name, colour, depth, want[1], want[0]))
    with open(path, 'rb') as f:
        data = f.read()
    if interlace:
        record(name, data, 'PNG_E_INTERLACED')
    else:
        record(name, data, 'PNG_OK', width, height, magick_reference(path))


def magick_images():
    src = os.path.join(out_dir, 'im_source.ppm')
    alpha_src = os.path.join(out_dir, 'im_source_alpha.png')
    magick('-size', '37x23', '-seed', '7', 'plasma:red-blue', '-depth', '8', src)
    magick(src, '(', '-size', '37x23', 'radial-gradient:white-black', ')', '-alpha', 'off',
           '-compose', 'CopyOpacity', '-composite', alpha_src)
    common = ['-define', 'png:exclude-chunks=bKGD,date,tIME']
    # Every colour type at every bit depth, asked for explicitly.
    kinds = ((0, 'grey', src, ['-colorspace', 'Gray']), (2, 'rgb', src, []), (3, 'palette', src, ['+dither']),
             (4, 'grey_alpha', alpha_src, ['-colorspace', 'Gray']), (6, 'rgba', alpha_src, []))
    for colour, kind, source, prepare in kinds:
        for depth in BITS[colour]:
            name = 'im_%s_d%d.png' % (kind, depth)
            levels = ['-colors', str(1 << depth)] if colour == 3 else ['-depth', str(depth)]
            magick(source, *prepare, *levels, *common, '-define', 'png:color-type=%d' % colour,
                   '-define', 'png:bit-depth=%d' % depth, os.path.join(out_dir, name))
            record_magick(name, (depth, colour))
    # The filters ImageMagick picks: none at quality 91, its adaptive choice at 95;
    # together these use all five.
    seen = set()
    for quality in (91, 95):
        for colour, depth, source in ((0, 8, src), (2, 8, src), (6, 16, alpha_src)):
            name = 'im_q%d_c%d_d%d.png' % (quality, colour, depth)
            extra = ['-colorspace', 'Gray'] if colour == 0 else []
            magick(source, *extra, '-depth', str(depth), *common, '-define', 'png:color-type=%d' % colour,
                   '-define', 'png:bit-depth=%d' % depth, '-quality', str(quality), os.path.join(out_dir, name))
            record_magick(name, (depth, colour))
            seen |= filters_used(os.path.join(out_dir, name))
    if seen != {0, 1, 2, 3, 4}:
        sys.exit('ImageMagick images use filters %s only' % sorted(seen))
    # Single-colour transparency written as tRNS: the colour of one pixel becomes
    # transparent.
    for name, prepare, kind, want in (
            ('im_trns_grey_d8.png', ['-colorspace', 'Gray', '-depth', '8'], ['png:color-type=0'], (8, 0)),
            ('im_trns_rgb_d8.png', ['-depth', '8'], ['png:color-type=2'], (8, 2)),
            ('im_trns_rgb_d16.png', ['-depth', '16'], ['png:color-type=2', 'png:bit-depth=16'], (16, 2)),
            ('im_trns_palette.png', ['+dither', '-colors', '16'], [], (8, 3))):
        tmp = os.path.join(out_dir, 'im_tmp.png')
        magick(src, *prepare, tmp)
        colour_at = subprocess.run(['convert', tmp, '-format', '%[pixel:p{3,3}]', 'info:'], check=True,
                                   stdout=subprocess.PIPE).stdout.decode()
        defines = [a for d in kind for a in ('-define', d)]
        prefix = '' if kind else 'PNG8:'  # a palette with transparency
        magick(tmp, '-transparent', colour_at, *common, *defines, prefix + os.path.join(out_dir, name))
        os.remove(tmp)
        record_magick(name, want)
        with open(os.path.join(out_dir, name), 'rb') as f:
            if b'tRNS' not in f.read():
                sys.exit(name + ': ImageMagick wrote no tRNS')
    # Many IDAT chunks, and Adam7.
    magick('-size', '300x200', '-seed', '3', 'plasma:', '-depth', '8', *common, os.path.join(out_dir, 'im_large.png'))
    record_magick('im_large.png', (8, 2))
    magick(src, '-interlace', 'PNG', *common, os.path.join(out_dir, 'im_interlaced.png'))
    record_magick('im_interlaced.png')
    # The mutation test's real images: a palette image, a 16-bit grey + alpha image,
    # and ImageMagick's compressed data of a truecolour image cut into five IDATs.
    shutil.copy(os.path.join(out_dir, 'im_palette_d4.png'), os.path.join(out_dir, 'mutate_palette.png'))
    shutil.copy(os.path.join(out_dir, 'im_grey_alpha_d16.png'), os.path.join(out_dir, 'mutate_grey_alpha.png'))
    with open(os.path.join(out_dir, 'im_rgb_d8.png'), 'rb') as f:
        data = f.read()
    parts = chunks_of(data)
    stream = b''.join(data[at + 8:at + 8 + n] for kind, at, n in parts if kind == b'IDAT')
    first = next(at for kind, at, n in parts if kind == b'IDAT')
    rest = [data[at:at + 12 + n] for kind, at, n in parts if kind not in (b'IDAT',) and at > first]
    cut = len(stream) // 5
    with open(os.path.join(out_dir, 'mutate_rgb_chunks.png'), 'wb') as f:
        f.write(data[:first] + b''.join(idat_chunks(stream, (cut, cut, cut, cut))) + b''.join(rest))
    for name in ('mutate_palette.png', 'mutate_grey_alpha.png', 'mutate_rgb_chunks.png'):
        record_magick(name)
    for leftover in (src, alpha_src):
        os.remove(leftover)


def skin_references():
    for name in sorted(os.listdir(skin_dir)):
        if name.endswith('.png'):
            shutil.copy(os.path.join(skin_dir, name), os.path.join(out_dir, 'skin_' + name))
            record_magick('skin_' + name)


def main():
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    hand_built_valid()
    hand_built_damaged()
    magick_images()
    if skin_dir:
        skin_references()
    with open(os.path.join(out_dir, 'manifest.txt'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')
    print('%d images in %s' % (len(manifest), out_dir))


main()
