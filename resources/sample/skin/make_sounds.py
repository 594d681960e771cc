#!/usr/bin/env python3
"""Synthesises the sample skin's two button sounds as 16-bit mono PCM WAVE files.

  make_sounds.py OUT_DIR

hover.wav: a soft, short chime, quiet enough to hear many times.
click.wav: a bright metallic tap with a little body under it.
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 44100


def render(seconds, voice):
    return [voice(i / RATE) for i in range(int(seconds * RATE))]


def envelope(t, attack, decay):
    """A quick rise and an exponential fall."""
    rise = min(1.0, t / attack) if attack else 1.0
    return rise * math.exp(-t / decay)


def hover(t):
    # Two bell-like partials a fifth apart.
    tone = math.sin(2 * math.pi * 1568 * t) + 0.45 * math.sin(2 * math.pi * 2352 * t + 0.6)
    return 0.16 * envelope(t, 0.003, 0.028) * tone


noise = random.Random(1003)


def click(t):
    # Inharmonic partials of a struck metal piece, a short noise transient, and a
    # low thump for body.
    metal = sum(a * math.sin(2 * math.pi * f * t) * math.exp(-t / d)
                for f, a, d in ((1180, 1.0, 0.030), (2950, 0.55, 0.018), (4410, 0.3, 0.010)))
    transient = (noise.random() * 2 - 1) * math.exp(-t / 0.002)
    thump = math.sin(2 * math.pi * 160 * t) * math.exp(-t / 0.020)
    return 0.30 * envelope(t, 0.0008, 1.0) * (metal + 0.5 * transient + 0.6 * thump)


def write(name, samples):
    peak = max(abs(s) for s in samples)
    scale = 0.9 / peak if peak > 0.9 else 1.0
    # A short fade at the end so that the sound stops without a click of its own.
    fade = int(0.004 * RATE)
    for i in range(fade):
        samples[-1 - i] *= i / fade
    with wave.open(os.path.join(sys.argv[1], name), 'wb') as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(b''.join(struct.pack('<h', int(round(32767 * s * scale))) for s in samples))


os.makedirs(sys.argv[1], exist_ok=True)
write('hover.wav', render(0.12, hover))
write('click.wav', render(0.16, click))
