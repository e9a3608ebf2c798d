#!/usr/bin/env python3
"""Generated material for the loudness tests and benchmarks, each kind made to show one
way a loudness target or a ceiling fails on real recordings:

  drums    a drum-like pattern: kicks, snares and hats near full scale, with a soft
           section of hats alone in the middle
  master   a loud, clipped master: dense chords and a beat, driven 3 dB into full scale
           (flat tops at the word's limits, true peaks above them)
  speech   quiet, distant speech: voiced syllables and breath noise with pauses in room
           noise, around -40 LUFS
  classic  quiet music with wide dynamics: slow swells from ppp to mf
  sine     a steady 997 Hz sine at -12 dBFS (for the last samples of a copy)

usage: loudness_material.py KIND PATH [--seconds S] [--rate HZ] [--channels N]
                            [--bits 16|24] [--gain DB] [--seed N]
"""
import argparse
import array
import math
import random
import struct
import sys


def drums(n, rate, rnd):
    out = [0.0] * n
    beat = int(rate * 0.5)                # 120 bpm
    soft_from, soft_to = n * 2 // 5, n * 3 // 5
    for start in range(0, n, beat // 2):
        step = start // (beat // 2)
        soft = soft_from <= start < soft_to
        hits = []
        if not soft and step % 4 == 0:
            hits.append('kick')
        if not soft and step % 4 == 2:
            hits.append('snare')
        hits.append('hat')
        for h in hits:
            length = {'kick': int(rate * 0.35), 'snare': int(rate * 0.2), 'hat': int(rate * 0.05)}[h]
            amp = {'kick': 0.98, 'snare': 0.8, 'hat': 0.25 if not soft else 0.06}[h]
            lp = 0.0
            for i in range(min(length, n - start)):
                t = i / rate
                if h == 'kick':
                    f = 50 + 120 * math.exp(-t * 30)
                    v = math.sin(2 * math.pi * f * t) * math.exp(-t * 9) + (0.5 if i < rate * 0.002 else 0.0)
                elif h == 'snare':
                    v = (0.6 * rnd.uniform(-1, 1) + 0.4 * math.sin(2 * math.pi * 190 * t)) * math.exp(-t * 22)
                else:
                    x = rnd.uniform(-1, 1)
                    v = (x - lp) * math.exp(-t * 70)
                    lp = x
                out[start + i] += amp * v
    return out


def master(n, rate, rnd):
    out = []
    chords = [(110, 138.6, 164.8), (98, 123.5, 146.8), (130.8, 164.8, 196), (87.3, 110, 130.8)]
    lp = 0.0
    for i in range(n):
        t = i / rate
        c = chords[int(t / 2) % 4]
        beat = math.exp(-((t * 2) % 1) * 9)
        lp += 0.2 * (rnd.uniform(-1, 1) - lp)
        v = sum(0.22 * math.sin(2 * math.pi * f * t) + 0.08 * math.sin(2 * math.pi * 2.01 * f * t) for f in c)
        v += 0.55 * beat * math.sin(2 * math.pi * 55 * t) + 0.25 * beat * lp * 3 + 0.05 * rnd.uniform(-1, 1)
        out.append(max(-1.0, min(1.0, 1.41 * v)))   # 3 dB into the limits: clipped
    return out


def speech(n, rate, rnd):
    out = []
    level = 10 ** (-34 / 20)
    lp = hp = 0.0
    syllable = int(rate * 0.22)
    pitch = 120.0
    for i in range(n):
        t = i / rate
        phrase = t % 4.0                       # 2.8 s of words, 1.2 s of pause
        room = 10 ** (-62 / 20) * rnd.uniform(-1, 1)
        if phrase < 2.8:
            k = i % syllable
            env = math.sin(math.pi * k / syllable) ** 2
            if (i // syllable) % 5 == 4:
                env *= 0.3                     # a short breath between words
            pitch = 110 + 25 * math.sin(2 * math.pi * 0.7 * t)
            x = rnd.uniform(-1, 1)
            lp += 0.15 * (x - lp)
            voiced = sum(math.sin(2 * math.pi * pitch * h * t) / h for h in (1, 2, 3, 4, 5))
            v = level * env * (0.7 * voiced + 1.5 * lp)
        else:
            v = 0.0
        out.append(v + room)
    return out


def classic(n, rate, rnd):
    out = []
    for i in range(n):
        t = i / rate
        swell = 10 ** ((-48 + 30 * (0.5 - 0.5 * math.cos(2 * math.pi * t / 12))) / 20)
        v = sum(math.sin(2 * math.pi * f * t + p) * a for f, p, a in
                ((220, 0, 0.5), (277.2, 1, 0.3), (329.6, 2, 0.3), (440, 0.5, 0.2), (660, 1.5, 0.1)))
        out.append(swell * v * 0.5)
    return out


def sine(n, rate, rnd):
    a = 10 ** (-12 / 20)
    return [a * math.sin(2 * math.pi * 997 * i / rate) for i in range(n)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument('kind', choices=['drums', 'master', 'speech', 'classic', 'sine'])
    p.add_argument('path')
    p.add_argument('--seconds', type=float, default=20)
    p.add_argument('--rate', type=int, default=44100)
    p.add_argument('--channels', type=int, default=2)
    p.add_argument('--bits', type=int, default=16, choices=[16, 24])
    p.add_argument('--gain', type=float, default=0.0, help='dB applied before the word')
    p.add_argument('--seed', type=int, default=3)
    a = p.parse_args()
    rnd = random.Random(a.seed)
    n = int(a.seconds * a.rate)
    mono = globals()[a.kind](n, a.rate, rnd)
    g = 10 ** (a.gain / 20)
    full = 32767 if a.bits == 16 else 8388607
    data = bytearray()
    for i, v in enumerate(mono):
        for c in range(a.channels):
            # the second channel a little quieter and later, as a stereo mix is
            w = v if c == 0 else 0.9 * mono[i - 3 if i >= 3 else 0]
            s = int(round(max(-1.0, min(1.0, w * g)) * full))
            s = max(-full - 1, min(full, s))
            data += struct.pack('<h', s) if a.bits == 16 else struct.pack('<i', s)[:3]
    block = a.channels * a.bits // 8
    with open(a.path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
                struct.pack('<IHHIIHH', 16, 1, a.channels, a.rate, a.rate * block, block, a.bits) +
                b'data' + struct.pack('<I', len(data)) + data)


if __name__ == '__main__':
    sys.exit(main())
