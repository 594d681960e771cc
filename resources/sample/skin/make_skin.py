#!/usr/bin/env python3
"""Draws the sample skin with ImageMagick: the shaped background, the button and check
box strips, the progress bar pieces and the cursors.

  make_skin.py OUT_DIR

Every element is drawn in its place over the background and cut out from there, so
the strips and pieces match what lies behind them at the positions of LAYOUT; their
corners outside the element's shape are transparent. See README.md for which file is
which element.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

OUT = sys.argv[1]
WIDTH, HEIGHT = 800, 544

# Client rectangles (x, y, w, h) of the elements drawn over the background.
LAYOUT = {
    'BANNER': (18, 40, 764, 170),
    'NEWS': (24, 222, 492, 206),
    'LOGIN': (532, 222, 244, 206),
    'IDC_USERNAME': (552, 276, 204, 22),
    'IDC_PASSWORD': (552, 326, 204, 22),
    'IDC_CHECKSAVE': (552, 358, 130, 18),
    'WEBSITE': (552, 388, 204, 28),
    'IDC_STATUSBAR': (32, 442, 476, 18),
    'IDC_PROGRESSBAR': (32, 464, 476, 22),
    'START': (570, 442, 192, 60),
    'MINIMISE': (728, 48, 22, 22),
    'CLOSE': (754, 48, 22, 22),
}
PROGRESS_CAP = 9        # width of the left and right caps
PROGRESS_TILE = 32      # width of the repeated centre piece

GOLD_LIGHT, GOLD, GOLD_DARK, GOLD_DEEP = '#fbe9a6', '#d9ad4f', '#9a6b22', '#4a300c'
PARCHMENT = '#e6d6ac'
# Written files carry no metadata and no time stamp, so that builds are reproducible.
CLEAN = ['-strip', '-define', 'png:exclude-chunks=date,time']


def font(pattern):
    """The font file fontconfig picks for the pattern (its own fallback when missing)."""
    return subprocess.run(['fc-match', '-f', '%{file}', pattern], stdout=subprocess.PIPE, check=True).stdout.decode()


SERIF_BOLD = font('Linux Libertine O:bold')
SERIF = font('Linux Libertine O')
SERIF_CAPS = font('Linux Libertine Display O')

work = tempfile.mkdtemp(prefix='skin')


def path(name):
    return os.path.join(work, name)


def im(*args):
    subprocess.run(['convert'] + [str(a) for a in args], check=True)


def box(name):
    return LAYOUT[name]


# ------------------------------------------------------------------ background

def outline_polygon():
    """The window's outline: a body with cut corners and a crest rising at the top."""
    c = 16
    top = 26
    points = [(c, top), (292, top), (312, 10), (340, 2), (460, 2), (488, 10), (508, top), (WIDTH - c, top),
              (WIDTH, top + c), (WIDTH, HEIGHT - c), (WIDTH - c, HEIGHT), (c, HEIGHT), (0, HEIGHT - c),
              (0, top + c)]
    return ' '.join('%d,%d' % p for p in points)


def inset_polygon(d):
    """The outline moved inwards by d pixels (for the frame lines)."""
    c = 16
    top = 26 + d
    k = int(d * 0.41)  # the diagonal's inset along the axes
    points = [(c + k, top), (292 + k, top), (312 + k, 10 + d), (340 + k // 2, 2 + d), (460 - k // 2, 2 + d),
              (488 - k, 10 + d), (508 - k, top), (WIDTH - c - k, top), (WIDTH - d, 26 + c + k),
              (WIDTH - d, HEIGHT - c - k), (WIDTH - c - k, HEIGHT - d), (c + k, HEIGHT - d), (d, HEIGHT - c - k),
              (d, 26 + c + k)]
    return ' '.join('%d,%d' % p for p in points)


def make_mask():
    im('-size', '%dx%d' % (WIDTH, HEIGHT), 'xc:black', '+antialias', '-fill', 'white',
       '-draw', 'polygon ' + outline_polygon(), '-alpha', 'off', path('mask.png'))


def make_texture():
    # Dark worn leather: soft plasma, desaturated, tinted, darker towards the edges.
    im('-size', '%dx%d' % (WIDTH, HEIGHT), '-seed', '21', 'plasma:grey60-grey20', '-blur', '0x2',
       '-colorspace', 'Gray', '-auto-level', '+level', '22%,40%', '(', '+clone', '-fill', '#4a3034', '-colorize', '100', ')', '-compose', 'Multiply', '-composite',
       '-evaluate', 'multiply', '1.9', path('texture0.png'))
    im('-size', '%dx%d' % (WIDTH, HEIGHT), 'radial-gradient:white-grey35', '-gravity', 'center',
       '-crop', '%dx%d+0+0' % (WIDTH, HEIGHT), path('vignette.png'))
    im(path('texture0.png'), path('vignette.png'), '-compose', 'Multiply', '-composite', path('texture.png'))


def make_banner():
    x, y, w, h = box('BANNER')
    sky = path('sky.png')
    im('-size', '%dx%d' % (w, h), 'gradient:#0d0a26-#5a2450', '(', '-size', '%dx%d' % (w, h // 2),
       'gradient:#5a2450-#e08a4a', ')', '-gravity', 'south', '-compose', 'Over', '-composite', sky)
    # Stars in the upper sky.
    im(sky, '-seed', '5', '(', '-size', '%dx%d' % (w, h), 'xc:black', '+noise', 'Random', '-channel', 'G',
       '-separate', '+channel', '-threshold', '99.65%', '(', '-size', '%dx%d' % (w, h), 'gradient:white-black', ')',
       '-compose', 'Multiply', '-composite', ')', '-compose', 'Screen', '-composite', path('sky2.png'))
    # A low moon with a halo.
    im(path('sky2.png'), '(', '-size', '%dx%d' % (w, h), 'xc:none', '-fill', '#fff1c8', '-draw',
       'circle 668,46 668,64', '-blur', '0x14', ')', '-compose', 'Screen', '-composite', '-fill', '#fff6dc',
       '-draw', 'circle 668,46 668,60', path('sky3.png'))

    def ridge(points, colour, blur=0):
        layer = ['(', '-size', '%dx%d' % (w, h), 'xc:none', '-fill', colour, '-draw',
                 'polygon ' + ' '.join('%d,%d' % p for p in points + [(w, h), (0, h)]), ')']
        if blur:
            layer[-1:-1] = ['-blur', '0x%g' % blur]
        return layer

    far = [(0, 112), (60, 96), (130, 104), (210, 80), (270, 92), (340, 70), (410, 88), (470, 78), (540, 96),
           (620, 74), (700, 92), (764, 84)]
    mid = [(0, 132), (90, 112), (170, 124), (250, 104), (330, 126), (420, 110), (500, 128), (590, 106),
           (680, 122), (764, 108)]
    # A castle on the near hill: keep, towers with pointed roofs.
    near = [(0, 150), (40, 136), (80, 124), (80, 96), (76, 96), (86, 80), (96, 96), (92, 96), (92, 112),
            (110, 112), (110, 88), (106, 88), (118, 66), (130, 88), (126, 88), (126, 112), (142, 112),
            (142, 100), (138, 100), (147, 86), (156, 100), (152, 100), (152, 126), (200, 134), (300, 146),
            (420, 140), (560, 146), (640, 138), (764, 150)]
    mist = ['(', '-size', '%dx%d' % (w, 40), 'gradient:none-#e8a07055', ')', '-geometry', '+0+%d' % (h - 60),
            '-compose', 'Over', '-composite']
    im(path('sky3.png'), *ridge(far, '#3b1f45', 0.6), '-compose', 'Over', '-composite', *mist,
       *ridge(mid, '#24142e', 0.5), '-compose', 'Over', '-composite',
       *ridge(near, '#100a16'), '-compose', 'Over', '-composite',
       # Lit windows of the keep.
       '-fill', '#ffcf6a', '-draw', 'rectangle 116,96 119,101', '-draw', 'rectangle 99,116 101,120',
       '-draw', 'rectangle 145,108 147,112', path('scene.png'))
    # The title in gold with a dark rim and a soft shadow.
    im('-size', '1x120', 'gradient:%s-%s' % (GOLD_LIGHT, GOLD_DARK), path('gold_tile.png'))
    title = ['-gravity', 'north', '-font', SERIF_CAPS, '-pointsize', '70', '-kerning', '6']
    im(path('scene.png'),
       '(', '-size', '%dx%d' % (w, h), 'xc:none', *title, '-fill', 'black', '-annotate', '+0+30', 'TOVANEL',
       '-blur', '0x6', ')', '-compose', 'Over', '-composite',
       *title, '-stroke', GOLD_DEEP, '-strokewidth', '5', '-fill', GOLD_DEEP, '-annotate', '+0+28', 'TOVANEL',
       '-stroke', 'none', '-tile', path('gold_tile.png'), '-annotate', '+0+28', 'TOVANEL', '+tile',
       '-font', SERIF_BOLD, '-pointsize', '15', '-kerning', '7', '-fill', '#000000a0', '-annotate', '+1+113',
       'SAMPLE  REALM', '-fill', PARCHMENT, '-annotate', '+0+112', 'SAMPLE  REALM',
       # Inner shadow at the banner's edges.
       '(', '-size', '%dx%d' % (w, h), 'xc:none', '-fill', 'none', '-stroke', '#000000c0', '-strokewidth', '10',
       '-draw', 'rectangle 0,0 %d,%d' % (w - 1, h - 1), '-blur', '0x5', ')', '-compose', 'Over', '-composite',
       path('banner.png'))


def gold_frame(x0, y0, x1, y1, radius=4):
    """Draw arguments of a two-tone gold frame around a rectangle."""
    return ['-fill', 'none', '-stroke', GOLD_DEEP, '-strokewidth', '3',
            '-draw', 'roundrectangle %d,%d %d,%d %d,%d' % (x0, y0, x1, y1, radius, radius),
            '-stroke', GOLD, '-strokewidth', '1',
            '-draw', 'roundrectangle %d,%d %d,%d %d,%d' % (x0, y0, x1, y1, radius, radius),
            '-stroke', '#fbe9a640',
            '-draw', 'roundrectangle %d,%d %d,%d %d,%d' % (x0 + 2, y0 + 2, x1 - 2, y1 - 2, radius, radius)]


def panel(name, title):
    x, y, w, h = box(name)
    return ['-fill', '#0a070ea8', '-stroke', 'none', '-draw', 'roundrectangle %d,%d %d,%d 6,6' % (x, y, x + w, y + h),
            *gold_frame(x, y, x + w, y + h, 6),
            '-stroke', 'none', '-font', SERIF_BOLD, '-pointsize', '13', '-kerning', '3', '-fill', GOLD,
            '-gravity', 'northwest', '-annotate', '+%d+%d' % (x + 14, y + 7), title,
            '-stroke', '%s' % GOLD_DARK, '-strokewidth', '1',
            '-draw', 'line %d,%d %d,%d' % (x + 12, y + 27, x + w - 12, y + 27), '-stroke', 'none']


def inset_slot(x, y, w, h):
    return ['-fill', '#07050a', '-stroke', '#5c4620', '-strokewidth', '1',
            '-draw', 'rectangle %d,%d %d,%d' % (x - 2, y - 2, x + w + 1, y + h + 1),
            '-stroke', '#00000080', '-draw', 'line %d,%d %d,%d' % (x - 1, y - 1, x + w, y - 1), '-stroke', 'none']


def make_background():
    make_mask()
    make_texture()
    make_banner()
    bx, by, bw, bh = box('BANNER')
    ux, uy, uw, uh = box('IDC_USERNAME')
    px, py, pw, ph = box('IDC_PASSWORD')
    sx, sy, sw, sh = box('IDC_STATUSBAR')
    gx, gy, gw, gh = box('IDC_PROGRESSBAR')
    tx, ty, tw, th = box('START')
    label = ['-font', SERIF_BOLD, '-pointsize', '12', '-kerning', '2', '-fill', PARCHMENT, '-gravity', 'northwest']
    corner = []
    for cx, cy in ((24, 34), (WIDTH - 24, 34), (24, HEIGHT - 8), (WIDTH - 24, HEIGHT - 8)):
        corner += ['-fill', GOLD_DEEP, '-stroke', GOLD, '-strokewidth', '1',
                   '-draw', 'polygon %d,%d %d,%d %d,%d %d,%d' % (cx, cy - 5, cx + 5, cy, cx, cy + 5, cx - 5, cy)]
    im(path('texture.png'), path('banner.png'), '-geometry', '+%d+%d' % (bx, by), '-compose', 'Over', '-composite',
       # Frame of the whole window: dark rim, gold band, light inner edge.
       '-fill', 'none', '-stroke', '#1a1006', '-strokewidth', '4', '-draw', 'polygon ' + inset_polygon(1),
       '-stroke', GOLD_DARK, '-strokewidth', '3', '-draw', 'polygon ' + inset_polygon(4),
       '-stroke', GOLD, '-strokewidth', '1', '-draw', 'polygon ' + inset_polygon(4),
       '-stroke', GOLD_DEEP, '-strokewidth', '1', '-draw', 'polygon ' + inset_polygon(7),
       '-stroke', '#fbe9a650', '-draw', 'polygon ' + inset_polygon(9),
       # A gem in the crest.
       '-stroke', GOLD, '-fill', '#7a1020', '-draw', 'polygon 400,8 410,17 400,26 390,17',
       '-stroke', 'none', '-fill', '#ff8a8a90', '-draw', 'polygon 400,10 405,15 400,17 395,15',
       *corner,
       *gold_frame(bx - 1, by - 1, bx + bw, by + bh, 2),
       *panel('NEWS', 'NEWS  &  UPDATES'),
       *panel('LOGIN', 'ACCOUNT'),
       *label, '-annotate', '+%d+%d' % (ux - 1, uy - 19), 'Account name',
       *inset_slot(ux, uy, uw, uh),
       *label, '-annotate', '+%d+%d' % (px - 1, py - 19), 'Password',
       *inset_slot(px, py, pw, ph),
       # The status line and the progress groove sit in a recessed strip.
       '-fill', '#0a070e90', '-stroke', '#5c462080', '-strokewidth', '1',
       '-draw', 'roundrectangle %d,%d %d,%d 5,5' % (sx - 8, sy - 6, gx + gw + 8, gy + gh + 8),
       '-stroke', 'none',
       # A plinth for the start button.
       '-fill', '#0a070e90', '-stroke', '#5c462080', '-strokewidth', '1',
       '-draw', 'roundrectangle %d,%d %d,%d 8,8' % (tx - 8, ty - 6, tx + tw + 7, ty + th + 5), '-stroke', 'none',
       '-font', SERIF, '-pointsize', '11', '-fill', '#a8987a', '-gravity', 'northeast',
       '-annotate', '+34+518', 'Sample Realm  \u00b7  Tovanel', '-gravity', 'northwest',
       path('body.png'))
    # Outside the outline: transparent, and magenta, so that both the colour key and
    # the alpha give the same shape.
    im(path('body.png'), path('mask.png'), '-alpha', 'off', '-compose', 'CopyOpacity', '-composite',
       '-background', '#ff00ff', '-alpha', 'background', path('bgskin_rgba.png'))
    im(path('bgskin_rgba.png'), '-define', 'png:color-type=6', '-define', 'png:bit-depth=8', *CLEAN,
       'PNG32:' + os.path.join(OUT, 'bgskin.png'))
    rgba = subprocess.run(['convert', os.path.join(OUT, 'bgskin.png'), '-depth', '8', 'rgba:-'], check=True,
                          stdout=subprocess.PIPE).stdout
    pixels = [rgba[i:i + 4] for i in range(0, len(rgba), 4)]
    if any(p[3] not in (0, 255) for p in pixels) or b'\xff\x00\xff\xff' in pixels:
        sys.exit('bgskin.png: the outline must be alpha 0 or 255, and no pixel inside may be the key colour')


# ----------------------------------------------------------------- elements

def behind(name):
    """The part of the background under an element, as a file."""
    x, y, w, h = box(name)
    out = path('behind_%s.png' % name)
    im(path('body.png'), '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage', out)
    return out


def gradient(w, h, *stops):
    """A vertical gradient through the colours, as arguments making one image."""
    parts = []
    n = len(stops) - 1
    for i in range(n):
        top = round(h * i / n)
        bottom = round(h * (i + 1) / n)
        parts += ['(', '-size', '%dx%d' % (w, bottom - top), 'gradient:%s-%s' % (stops[i], stops[i + 1]), ')']
    return ['('] + parts + ['-append', ')']


def shaped(w, h, shape, fill_args):
    """An image of the fill cut to the shape (a draw primitive), antialiased."""
    return ['(', *fill_args, '(', '-size', '%dx%d' % (w, h), 'xc:black', '-fill', 'white', '-draw', shape,
            ')', '-alpha', 'off', '-compose', 'CopyOpacity', '-composite', ')']


def finish_frame(base, layers, shape_mask, out):
    """The layers over the background part; alpha 255 inside the shape, 0 outside."""
    im(base, *layers, '(', shape_mask, '-threshold', '50%', ')', '-alpha', 'off', '-compose', 'CopyOpacity',
       '-composite', out)


def mask_of(w, h, shape):
    out = path('mask_%dx%d_%08x.png' % (w, h, zlib.crc32(shape.encode())))
    im('-size', '%dx%d' % (w, h), 'xc:black', '-fill', 'white', '-draw', shape, out)
    return out


FOCUSED, PRESSED, HOT = 1, 2, 4
STATES = (0, FOCUSED, PRESSED, HOT, HOT | FOCUSED)  # the frame order of a strip


def text_layer(w, h, text, font_file, size, colour, dx=0, dy=0, kerning=0, shadow=None):
    layer = ['-gravity', 'center', '-font', font_file, '-pointsize', str(size), '-kerning', str(kerning)]
    if shadow:
        layer += ['-fill', shadow, '-annotate', '+%d+%d' % (dx, dy + 1), text]
    return layer + ['-fill', colour, '-annotate', '+%d+%d' % (dx, dy), text, '-gravity', 'northwest']


def start_frame(state, out):
    x, y, w, h = box('START')
    shape = 'roundrectangle 4,4 %d,%d 12,12' % (w - 5, h - 5)
    stops = {0: ('#f6df92', '#d6a240', '#8e5c16'), PRESSED: ('#c89234', '#9a6820', '#6a420e'),
             HOT: ('#fff3c0', '#ecbc52', '#a8701c')}[state & (PRESSED | HOT)]
    layers = [*shaped(w, h, shape, gradient(w, h, *stops)), '-compose', 'Over', '-composite',
               '-fill', 'none', '-stroke', '#3d2606', '-strokewidth', '2', '-draw', shape]
    if not state & PRESSED:
        layers += ['-stroke', '#fff6d2a0', '-strokewidth', '1',
                   '-draw', 'roundrectangle 7,7 %d,%d 9,9' % (w - 8, h - 8)]
    if state & FOCUSED:
        layers += ['-stroke', '#3d2606', '-strokewidth', '1', '-draw',
                   'stroke-dasharray 3 2 roundrectangle 9,9 %d,%d 7,7' % (w - 10, h - 10)]
    offset = 1 if state & PRESSED else 0
    layers += ['-stroke', 'none', *text_layer(w, h, 'START', SERIF_BOLD, 27, '#2a1603', offset, offset, 5,
                                              shadow='#fff1b880')]
    finish_frame(behind('START'), layers, mask_of(w, h, shape), out)


def website_frame(state, out):
    x, y, w, h = box('WEBSITE')
    shape = 'roundrectangle 1,1 %d,%d 5,5' % (w - 2, h - 2)
    stops = {0: ('#2e2232', '#160f1a'), PRESSED: ('#0e0a12', '#221828'), HOT: ('#4a3648', '#22182a')}[
        state & (PRESSED | HOT)]
    border = GOLD_LIGHT if state & HOT else GOLD
    text = '#fff2c8' if state & HOT else GOLD
    offset = 1 if state & PRESSED else 0
    layers = [*shaped(w, h, shape, gradient(w, h, *stops)), '-compose', 'Over', '-composite',
              '-fill', 'none', '-stroke', border, '-strokewidth', '1', '-draw', shape]
    if state & FOCUSED:
        layers += ['-stroke', '#d9ad4f90', '-draw', 'stroke-dasharray 2 2 roundrectangle 4,4 %d,%d 3,3' % (w - 5, h - 5)]
    layers += ['-stroke', 'none', *text_layer(w, h, 'VISIT  WEBSITE', SERIF_BOLD, 12, text, offset, offset, 2,
                                              shadow='#00000090')]
    finish_frame(behind('WEBSITE'), layers, mask_of(w, h, shape), out)


def title_button_frame(name, glyph, hot_fill, state, out):
    x, y, w, h = box(name)
    c = w // 2
    shape = 'circle %d,%d %d,%d' % (c, c, c, 1)
    fill = {0: ('#2c2030', '#120c16'), PRESSED: ('#0c080e', '#241a28'), HOT: hot_fill}[state & (PRESSED | HOT)]
    ring = GOLD_LIGHT if state & HOT else GOLD
    mark = '#fff6dc' if state & HOT else GOLD
    o = 1 if state & PRESSED else 0
    layers = [*shaped(w, h, shape, gradient(w, h, *fill)), '-compose', 'Over', '-composite',
              '-fill', 'none', '-stroke', GOLD_DEEP, '-strokewidth', '2', '-draw', shape,
              '-stroke', ring, '-strokewidth', '1', '-draw', 'circle %d,%d %d,%d' % (c, c, c, 2)]
    if state & FOCUSED:
        layers += ['-stroke', '#fff6dc60', '-draw', 'circle %d,%d %d,%d' % (c, c, c, 4)]
    layers += ['-stroke', mark, '-strokewidth', '2']
    if glyph == 'x':
        layers += ['-draw', 'stroke-linecap round line %d,%d %d,%d' % (7 + o, 7 + o, 14 + o, 14 + o),
                   '-draw', 'stroke-linecap round line %d,%d %d,%d' % (14 + o, 7 + o, 7 + o, 14 + o)]
    else:
        layers += ['-draw', 'stroke-linecap round line %d,%d %d,%d' % (7 + o, 13 + o, 14 + o, 13 + o)]
    finish_frame(behind(name), layers, mask_of(w, h, shape), out)


def checksave_frame(state, checked, out):
    x, y, w, h = box('IDC_CHECKSAVE')
    shape = 'rectangle 0,0 %d,%d' % (w - 1, h - 1)
    border = GOLD_LIGHT if state & HOT else GOLD_DARK
    label = '#fff3d0' if state & HOT else PARCHMENT
    inside = '#2a2030' if state & PRESSED else '#07050a'
    layers = ['-fill', inside, '-stroke', border, '-strokewidth', '1', '-draw', 'rectangle 2,2 15,15']
    if checked:
        layers += ['-fill', 'none', '-stroke', GOLD_LIGHT if state & HOT else GOLD, '-strokewidth', '2',
                   '-draw', 'stroke-linecap round stroke-linejoin round polyline 5,9 8,12 13,5']
    layers += ['-stroke', 'none', '-font', SERIF_BOLD, '-pointsize', '12', '-kerning', '1', '-fill', label,
               '-gravity', 'west', '-annotate', '+22+0', 'Remember me', '-gravity', 'northwest']
    if state & FOCUSED:
        layers += ['-fill', 'none', '-stroke', '#d9ad4fa0', '-strokewidth', '1',
                   '-draw', 'stroke-dasharray 1 1 line 22,16 116,16']
    finish_frame(behind('IDC_CHECKSAVE'), layers, mask_of(w, h, shape), out)


def strip(frames, out, png_kind):
    """The frames side by side, written as the PNG kind asked for."""
    im(*frames, '+append', *CLEAN, *png_kind, out)


def make_buttons():
    kinds = {
        'truecolour+alpha': ['-define', 'png:color-type=6', '-define', 'png:bit-depth=8', 'PNG32:'],
        'palette': ['PNG8:'],
        'truecolour': ['-alpha', 'off', '-define', 'png:color-type=2', '-define', 'png:bit-depth=8', 'PNG24:'],
    }

    def write(frames, file, kind):
        options = kinds[kind]
        strip(frames, options[-1] + os.path.join(OUT, file), options[:-1])

    frames = []
    for i, state in enumerate(STATES):
        frames.append(path('start%d.png' % i))
        start_frame(state, frames[-1])
    write(frames, 'start.png', 'truecolour+alpha')
    frames = []
    for i, state in enumerate(STATES):
        frames.append(path('website%d.png' % i))
        website_frame(state, frames[-1])
    write(frames, 'website.png', 'palette')
    for name, glyph, hot in (('CLOSE', 'x', ('#b0302a', '#5a0e0c')), ('MINIMISE', '-', ('#4a3648', '#22182a'))):
        frames = []
        for i, state in enumerate(STATES):
            frames.append(path('%s%d.png' % (name, i)))
            title_button_frame(name, glyph, hot, state, frames[-1])
        write(frames, name.lower() + '.png', 'palette')
    frames = []
    for checked in (False, True):
        for i, state in enumerate(STATES):
            frames.append(path('check%d%d.png' % (checked, i)))
            checksave_frame(state, checked, frames[-1])
    write(frames, 'checksave.png', 'truecolour')


def make_progress():
    """The groove (grey), the caps (palette) and the repeated centre piece (16-bit)."""
    x, y, w, h = box('IDC_PROGRESSBAR')
    groove = path('groove.png')
    im(*gradient(w, h, '#040404', '#101010', '#202020'), '-fill', '#000000', '-draw', 'line 0,0 %d,0' % w,
       '-fill', '#3c3c3c', '-draw', 'line 0,%d %d,%d' % (h - 1, w, h - 1), groove)
    im(groove, '-colorspace', 'Gray', '-define', 'png:color-type=0', '-define', 'png:bit-depth=8', *CLEAN,
       os.path.join(OUT, 'progressbg.png'))

    top, bottom = 4, h - 5  # the fill's rows inside the groove
    fill = gradient(PROGRESS_TILE, bottom - top + 1, '#fff2b4', '#f0b440', '#b06a14', '#6e3c08')
    # Faint slanted bands that line up from one copy of the piece to the next.
    bands = ['(', '-size', '%dx%d' % (PROGRESS_TILE, bottom - top + 1), 'xc:none', '-fill', '#ffffff30']
    for b in range(-2, 3):
        x0 = b * 16
        bands += ['-draw', 'polygon %d,0 %d,0 %d,%d %d,%d' % (x0 + 8, x0 + 14, x0 + 6, bottom - top, x0, bottom - top)]
    bands += [')']
    im(groove, '-crop', '%dx%d+0+0' % (PROGRESS_TILE, h), '+repage',
       '(', *fill, *bands, '-compose', 'Over', '-composite', ')', '-geometry', '+0+%d' % top, '-compose', 'Over',
       '-composite', '-fill', '#fff8dc90', '-draw', 'line 0,%d %d,%d' % (top, PROGRESS_TILE, top),
       '-depth', '16', '-define', 'png:color-type=2', '-define', 'png:bit-depth=16', *CLEAN,
       'PNG48:' + os.path.join(OUT, 'progresscenter.png'))

    cap = PROGRESS_CAP
    for side in ('left', 'right'):
        # The fill's rounded end over the groove; the right one ends in a bright tip.
        if side == 'left':
            shape = 'roundrectangle 1,%d %d,%d 5,5' % (top, cap + 6, bottom)
        else:
            shape = 'roundrectangle %d,%d %d,%d 5,5' % (-7, top, cap - 2, bottom)
        tip = []
        if side == 'right':
            tip = ['(', '-size', '%dx%d' % (cap, h), 'xc:none', '-fill', '#fffbe6', '-draw',
                   'ellipse %d,%d 2,%d 0,360' % (cap - 3, h // 2, (bottom - top) // 2), '-blur', '0x1', ')',
                   '-compose', 'Screen', '-composite']
        cap_fill = ['(', '-size', '%dx%d' % (cap, top), 'xc:none', '(', *gradient(cap, bottom - top + 1, '#fff2b4',
                    '#f0b440', '#b06a14', '#6e3c08'), ')', '-size', '%dx%d' % (cap, h - bottom - 1), 'xc:none',
                    '-append', ')']
        im(groove, '-crop', '%dx%d+0+0' % (cap, h), '+repage', *shaped(cap, h, shape, cap_fill),
           '-compose', 'Over', '-composite', *tip, *CLEAN, 'PNG8:' + os.path.join(OUT, 'progress%s.png' % side))


def write_cursor(png, hotspot, out):
    """A .cur file of a 32 x 32 RGBA image: 32-bit colour with alpha, and the AND mask."""
    rgba = subprocess.run(['convert', png, '-depth', '8', 'rgba:-'], check=True, stdout=subprocess.PIPE).stdout
    size = 32
    rows = [rgba[y * size * 4:(y + 1) * size * 4] for y in range(size)]
    colour = b''.join(bytes(b for p in range(size) for b in (row[4 * p + 2], row[4 * p + 1], row[4 * p], row[4 * p + 3]))
                      for row in reversed(rows))
    mask = b''
    for row in reversed(rows):
        bits = 0
        for p in range(size):
            bits = bits << 1 | (1 if row[4 * p + 3] == 0 else 0)
        mask += struct.pack('>I', bits)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', size, size, 0, 0, hotspot[0], hotspot[1],
                                                             len(image), 6 + 16)
    with open(out, 'wb') as f:
        f.write(directory + image)


def make_cursors():
    arrow = 'polygon 1,1 1,23 6,18 10,27 14,25 10,17 17,17'
    gold = gradient(32, 32, GOLD_LIGHT, GOLD, GOLD_DARK)
    shadow = ['(', '-size', '32x32', 'xc:none', '-fill', '#00000090', '-draw', 'translate 2,2 ' + arrow, '-blur',
              '0x1', ')', '-compose', 'Over', '-composite']
    pointer = ['-size', '32x32', 'xc:none', *shadow, *shaped(32, 32, arrow, gold), '-compose', 'Over', '-composite',
               '-fill', 'none', '-stroke', '#241402', '-strokewidth', '1', '-draw', arrow]
    im(*pointer, path('cursor_default.png'))
    # Over buttons: the same pointer with a spark at its tip.
    im(*pointer, '-stroke', 'none', '-fill', '#fff6c8', '-draw', 'polygon 22,2 24,7 29,9 24,11 22,16 20,11 15,9 20,7',
       '-fill', '#ffffff', '-draw', 'circle 22,9 22,10', path('cursor_button.png'))
    beam = 'M 11,5 L 21,5 L 21,7 L 17,7 L 17,25 L 21,25 L 21,27 L 11,27 L 11,25 L 15,25 L 15,7 L 11,7 Z'
    im('-size', '32x32', 'xc:none', '-fill', '#00000080', '-draw', "translate 1,1 path '%s'" % beam, '-blur', '0x0.8',
       '-fill', GOLD_LIGHT, '-stroke', '#241402', '-strokewidth', '1', '-draw', "path '%s'" % beam,
       path('cursor_edit.png'))
    write_cursor(path('cursor_default.png'), (1, 1), os.path.join(OUT, 'default.cur'))
    write_cursor(path('cursor_button.png'), (1, 1), os.path.join(OUT, 'button.cur'))
    write_cursor(path('cursor_edit.png'), (16, 16), os.path.join(OUT, 'edit.cur'))


def make_preview(percent=62):
    """Not a skin element: the background with every element in its place, to look at."""
    layers = []

    def frame(file, name, index):
        x, y, w, h = box(name)
        layers.extend(['(', os.path.join(OUT, file), '-crop', '%dx%d+%d+0' % (w, h, index * w), '+repage', ')',
                       '-geometry', '+%d+%d' % (x, y), '-compose', 'Over', '-composite'])

    frame('start.png', 'START', 3)  # hot
    frame('website.png', 'WEBSITE', 0)
    frame('close.png', 'CLOSE', 0)
    frame('minimise.png', 'MINIMISE', 0)
    frame('checksave.png', 'IDC_CHECKSAVE', 5)  # checked
    x, y, w, h = box('IDC_PROGRESSBAR')
    f = (w - 2 * PROGRESS_CAP) * percent // 100
    progress = ['(', os.path.join(OUT, 'progressbg.png'), '(', '-size', '%dx%d' % (f, h), 'tile:' +
                os.path.join(OUT, 'progresscenter.png'), ')', '-geometry', '+%d+0' % PROGRESS_CAP, '-composite',
                os.path.join(OUT, 'progressleft.png'), '-geometry', '+0+0', '-composite',
                os.path.join(OUT, 'progressright.png'), '-geometry', '+%d+0' % (PROGRESS_CAP + f), '-composite', ')',
                '-geometry', '+%d+%d' % (x, y), '-compose', 'Over', '-composite']
    sx, sy, sw, sh = box('IDC_STATUSBAR')
    ux, uy, uw, uh = box('IDC_USERNAME')
    im(os.path.join(OUT, 'bgskin.png'), *layers, *progress, '-font', 'DejaVu-Sans', '-pointsize', '11',
       '-fill', 'white', '-gravity', 'northwest', '-annotate', '+%d+%d' % (sx + 2, sy + 2),
       'Downloading data.gpf (3 of 5)...', '-fill', '#e6e6e6', '-annotate', '+%d+%d' % (ux + 3, uy + 4), 'player',
       '-background', '#303840', '-alpha', 'remove', *CLEAN, os.path.join(OUT, 'preview.png'))


def main():
    os.makedirs(OUT, exist_ok=True)
    make_background()
    make_buttons()
    make_progress()
    make_cursors()
    make_preview()
    shutil.rmtree(work, ignore_errors=True)


main()
