#!/usr/bin/env python3
"""Skin images for the window and button tests, encoded by ImageMagick before the tests
run, with ImageMagick's own reading of them beside:

  make_skin_fixtures.py OUT_DIR [SAMPLE_SKIN_DIR]

The pixels are laid down here as raw samples and ImageMagick writes the PNG files
(truecolour with alpha for the shaped images, truecolour without for the strips). For
each shaped image ImageMagick computes the two outlines the window must take, one
byte per pixel (255 inside, 0 outside), top row first:
  NAME.type0.mask  every pixel whose colour is not exactly magenta
  NAME.type1.mask  every pixel whose alpha is exactly 255
and for each strip its colours as ImageMagick reads them, 3 bytes per pixel (R G B),
top row first, in NAME.rgb. The sample skin's background and start button (from
SAMPLE_SKIN_DIR) get the same as sample_bgskin.* and sample_start.*, and the sample's
progress bar pieces their colours (sample_progressbg.rgb, sample_progressleft.rgb,
sample_progressright.rgb). Button sounds are made by ffmpeg: hover.wav (400 Hz), click.wav
and longclick.wav (1600 Hz).
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)


def path(name):
    return os.path.join(out_dir, name)


def im(*args):
    subprocess.run(['convert'] + [str(a) for a in args], check=True)


def write_png(name, width, height, pixels, alpha):
    """pixels: rows of (r, g, b, a) tuples, written as RGBA (or RGB) and encoded by ImageMagick."""
    raw = bytearray()
    for row in pixels:
        for r, g, b, a in row:
            raw += bytes((r, g, b, a) if alpha else (r, g, b))
    kind = 'rgba' if alpha else 'rgb'
    with open(path(name + '.raw'), 'wb') as f:
        f.write(raw)
    im('-size', '%dx%d' % (width, height), '-depth', '8', '%s:%s' % (kind, path(name + '.raw')),
       '-strip', '-define', 'png:exclude-chunks=date,time', ('PNG32:' if alpha else 'PNG24:') + path(name))
    os.remove(path(name + '.raw'))


def masks(name):
    base = path(name)
    im(base, '-alpha', 'off', '-fill', 'white', '+opaque', '#ff00ff', '-fill', 'black', '-opaque', '#ff00ff',
       '-depth', '8', 'gray:' + path(name.replace('.png', '') + '.type0.mask'))
    im(base, '-alpha', 'extract', '-fill', 'black', '+opaque', 'white', '-depth', '8',
       'gray:' + path(name.replace('.png', '') + '.type1.mask'))


def colours(name):
    im(path(name), '-alpha', 'off', '-depth', '8', 'rgb:' + path(name.replace('.png', '') + '.rgb'))


MAGENTA_CLEAR = (255, 0, 255, 0)


def inside_outline(x, y, w, h):
    """A body with cut corners and a notch in the middle of its top edge."""
    cut = 24
    if x + y < cut or (w - 1 - x) + y < cut or x + (h - 1 - y) < cut or (w - 1 - x) + (h - 1 - y) < cut:
        return False
    return not (y < 12 and w // 2 - 30 <= x < w // 2 + 30)


# The background: 240 x 160 with a shaped outline; inside, two single pixels that only
# one of the transparency types cuts out: an opaque magenta one and one of alpha 254.
W, H = 240, 160
MAGENTA_PIXEL = (60, 40)
ALPHA_PIXEL = (100, 40)
rows = []
for y in range(H):
    row = []
    for x in range(W):
        if not inside_outline(x, y, W, H):
            row.append(MAGENTA_CLEAR)
        elif (x, y) == MAGENTA_PIXEL:
            row.append((255, 0, 255, 255))
        elif (x, y) == ALPHA_PIXEL:
            row.append((20, 200, 40, 254))
        else:
            row.append((30 + x // 2, 60 + y // 2, 140, 255))
    rows.append(row)
write_png('bgskin.png', W, H, rows, True)
masks('bgskin.png')

# A plain opaque background of another size, for the skin folder and built-in cases.
write_png('plain.png', 180, 120, [[(200, 180, 40, 255)] * 180 for _ in range(120)], True)


def strip(name, frames, fw, fh, alpha_shape=False):
    """Frames side by side, each of its own colours and a gradient, so that a frame
    drawn from the wrong place shows other pixels."""
    rows = []
    for y in range(fh):
        row = []
        for i in range(frames):
            for x in range(fw):
                c = ((37 * i + 3 * x) % 256, (90 + 11 * i + 5 * y) % 256, (250 - 23 * i) % 256, 255)
                if alpha_shape:
                    dx, dy = x - (fw - 1) / 2, y - (fh - 1) / 2
                    if dx * dx + dy * dy > (min(fw, fh) / 2) ** 2:
                        c = MAGENTA_CLEAR
                row.append(c)
        rows.append(row)
    write_png(name, frames * fw, fh, rows, alpha_shape)
    colours(name)
    if alpha_shape:
        masks(name)


strip('push5.png', 5, 64, 28)       # a push button with hot tracking
strip('push3.png', 3, 100, 40)      # 300 x 40 without hot tracking: 100 x 40
strip('toggle10.png', 10, 40, 24)   # a two-state button with hot tracking
strip('check6.png', 6, 10, 15)      # 60 x 15 check box without hot tracking: 10 x 15
strip('round5.png', 5, 30, 30, alpha_shape=True)  # cut to its circle
strip('progressbg.png', 1, 120, 12)
strip('narrow2.png', 1, 2, 40)      # 2 pixels wide: too narrow for the 3 frames of a button
strip('narrow3.png', 1, 3, 40)      # one pixel for each of 3 frames: still a strip
strip('narrow5.png', 1, 5, 15)      # too narrow for the 6 frames of the check box

# Backgrounds larger than any screen the tests run on: ImageMagick for the strips of
# pixels; the one far larger than any screen in both directions (400 million pixels)
# is written with zlib's encoder, which holds one row at a time: a 1-bit palette image
# of a few KiB.
im('-size', '16000x16', 'xc:#305070', 'PNG24:' + path('wide_bg.png'))
im('-size', '16x16000', 'xc:#305070', 'PNG24:' + path('tall_bg.png'))


def huge_png(name, width, height):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    row = b'\x00' + bytes((width + 7) // 8)
    z = zlib.compressobj(9)
    data = b''.join(z.compress(row) for _ in range(height)) + z.flush()
    with open(path(name), 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 1, 3, 0, 0, 0)) +
                chunk(b'PLTE', bytes((48, 80, 112))) + chunk(b'IDAT', data) + chunk(b'IEND', b''))


huge_png('huge_bg.png', 20000, 20000)


# Button sounds made by ffmpeg, told apart by pitch: a low hover, a high click, and a
# long click for the close that waits for it.
def tone(name, frequency, seconds):
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'sine=frequency=%d:duration=%s' % (frequency, seconds), '-ac', '1', '-ar', '22050',
                    '-c:a', 'pcm_s16le', path(name)], check=True)


tone('hover.wav', 400, 0.3)
tone('click.wav', 1600, 0.3)
tone('longclick.wav', 1600, 1.5)

if len(sys.argv) > 2:
    for name in ('bgskin.png', 'start.png'):
        shutil.copy(os.path.join(sys.argv[2], name), path('sample_' + name))
        masks('sample_' + name)
        colours('sample_' + name)
    # The bar's pieces, for the bar as the sample draws it.
    for name in ('progressbg.png', 'progressleft.png', 'progressright.png'):
        shutil.copy(os.path.join(sys.argv[2], name), path('sample_' + name))
        colours('sample_' + name)
