#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

The seeds are small: well-formed and hostile WAV headers, user setups files with usable
and out-of-range records, and sources for the headless run (their first four bytes give
the length the body is repeated to). Inputs that made a target fail are added beside
them once fixed (scripts/fuzz.sh saves them). Run from anywhere; existing seeds of the
same name are rewritten.
"""
import math
import os
import shutil
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PCM_GUID = bytes([0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
FLOAT_GUID = bytes([0x03]) + PCM_GUID[1:]


def chunk(tag, body, length=None):
    return tag + struct.pack('<I', len(body) if length is None else length) + body


def fmt_body(tag=1, channels=2, rate=44100, bits=16, extensible=None):
    block = channels * bits // 8
    body = struct.pack('<HHIIHH', tag, channels, rate, rate * block, block, bits)
    if extensible is not None:
        body += struct.pack('<HHI', 22, bits, 3 if channels == 2 else 4) + extensible
    return body


def wav(fmt, data_length, samples=b'', before=(), between=(), prefix=b''):
    chunks = b''.join(before) + chunk(b'fmt ', fmt) + b''.join(between)
    chunks += b'data' + struct.pack('<I', data_length) + samples
    return prefix + b'RIFF' + struct.pack('<I', len(chunks) + 4) + b'WAVE' + chunks


def rf64(fmt, samples):
    ds64 = struct.pack('<QQQI', 0, len(samples), 0, 0)
    chunks = chunk(b'ds64', ds64) + chunk(b'fmt ', fmt) + b'data' + struct.pack('<I', 0xFFFFFFFF) + samples
    return b'RF64' + struct.pack('<I', 0xFFFFFFFF) + b'WAVE' + chunks


def streamed(fmt, size, samples):
    return (b'RIFF' + struct.pack('<I', 0xFFFFFFFF if size else 0) + b'WAVE' + chunk(b'fmt ', fmt) +
            b'data' + struct.pack('<I', size) + samples)


def sine(frames, channels, bits, amplitude):
    out = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = int(round(amplitude * math.sin(2 * math.pi * (1000 + 250 * c) * i / 44100)))
            out += (v & ((1 << bits) - 1)).to_bytes(bits // 8, 'little')
    return bytes(out)


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def chunkwalk():
    canonical = wav(fmt_body(), 441000, b'abcdefgh')
    write('chunkwalk', 'canonical', canonical)
    write('chunkwalk', 'musifile', b'MUSIFILE' + struct.pack('<I', 16) + b'xxxx' + canonical)
    write('chunkwalk', 'foreign_chunks', wav(fmt_body(), 441000, b'',
                                             before=[chunk(b'LIST', b'abc')],
                                             between=[chunk(b'fact', b'1234')]))
    # fmt chunk with a zero length field: the first sample byte is 29
    write('chunkwalk', 'fmt_length_0', b'RIFF' + struct.pack('<I', 100) + b'WAVE' +
          chunk(b'fmt ', b'', 0) + b'data' + struct.pack('<I', 441000) + fmt_body())
    write('chunkwalk', 'extensible_pcm_24', wav(fmt_body(0xFFFE, 2, 48000, 24, PCM_GUID), 480000))
    write('chunkwalk', 'extensible_float', wav(fmt_body(0xFFFE, 2, 48000, 32, FLOAT_GUID), 480000))
    write('chunkwalk', 'odd_chunk', wav(fmt_body(1, 1, 96000, 24), 960000,
                                        between=[chunk(b'odd ', b'12345')]))
    write('chunkwalk', 'claims_2gb', wav(fmt_body(), 1999888000, bytes(200)))
    write('chunkwalk', 'not_wave', b'RIFF' + struct.pack('<I', 4) + b'AVI ' + bytes(40))
    # layouts the full walk reads: RF64 with ds64, a streaming writer's sizes, an odd chunk
    # without its pad byte, field-recorder chunks, floats
    write('chunkwalk', 'rf64', rf64(fmt_body(1, 2, 48000, 24), sine(40, 2, 24, 4000000)))
    write('chunkwalk', 'streamed_ffffffff', streamed(fmt_body(1, 2, 44100, 16), 0xFFFFFFFF, sine(30, 2, 16, 9000)))
    write('chunkwalk', 'streamed_zero', streamed(fmt_body(1, 1, 22050, 16), 0, sine(30, 1, 16, 9000)))
    write('chunkwalk', 'odd_chunk_unpadded', b'RIFF' + struct.pack('<I', 60) + b'WAVE' +
          chunk(b'fmt ', fmt_body(1, 1, 44100, 24)) + chunk(b'odd ', b'123') +
          b'data' + struct.pack('<I', 9) + sine(3, 1, 24, 100000))
    write('chunkwalk', 'field_recorder', wav(fmt_body(1, 2, 48000, 24), 6 * 20, sine(20, 2, 24, 300000),
                                             before=[chunk(b'bext', bytes(602))],
                                             between=[chunk(b'iXML', b'<BWFXML/>x'), chunk(b'LIST', b'INFOINAM\x04\0\0\0take'),
                                                      chunk(b'JUNK', bytes(28)), chunk(b'cue ', bytes(4))]))
    write('chunkwalk', 'float64', wav(fmt_body(3, 1, 32000, 64), 8 * 10, struct.pack('<10d', *[0.1 * i for i in range(10)])))


FACTORY = dict(gain=1.6, leveler=0, thr=(10362, 11626, 6538), ratio=(2.5, 2.5, 2.5),
               att=(6, 6, 3), rel=(10, 10, 11), out=(1.0, 1.0, 1.0), lthr=29204, latt=8,
               lrel=5, lout=1.0, gates=(0, 0, 0), hpf=0, eq=(40,) * 12, xo=40, by=40)


def record(name, v):
    r = name.ljust(30)[:30].encode('latin-1') + b'3'
    r += struct.pack('<fB', v['gain'], v['leveler'])
    for b in range(3):
        r += struct.pack('<if', v['thr'][b], v['ratio'][b])
    for b in range(3):
        r += bytes([v['att'][b], v['rel'][b]])
    r += struct.pack('<fff', *v['out'])
    r += struct.pack('<iBBf', v['lthr'], v['latt'], v['lrel'], v['lout'])
    r += bytes(v['gates']) + bytes([v['hpf']]) + bytes(v['eq']) + bytes([v['xo'], v['by']])
    r += b' ' * 13 + b'\r'
    assert len(r) == 120
    return r


def setups_file(language, records):
    head = bytes([language]) + b'/home/user/music/'.ljust(99) + bytes(150)
    body = bytearray(head)
    for slot, rec in records.items():
        at = 120 * slot + 130
        if len(body) < at + 120:
            body += bytes(at + 120 - len(body))
        body[at:at + 120] = rec
    return bytes(body)


def user_setups():
    write('user_setups', 'empty', b'')
    write('user_setups', 'factory_slot_1', setups_file(2, {1: record('factory', FACTORY)}))
    hostile = [
        dict(FACTORY, gain=3e38),
        dict(FACTORY, out=(3e38, 3e38, 3e38)),
        dict(FACTORY, gain=1e5),
        dict(FACTORY, gain=float('nan'), lout=float('inf')),
        dict(FACTORY, thr=(0, -5, 40000), lthr=-1, ratio=(0.5, 1e30, -2.0)),
        dict(FACTORY, att=(0, 17, 255), rel=(255, 0, 16), leveler=7, hpf=110),
        dict(FACTORY, eq=(0, 255, 21, 59, 22, 58, 40, 40, 40, 40, 40, 40), gates=(9, 200, 6)),
        dict(FACTORY, gain=10.0, out=(6.345, 0.126, 0.0), lout=5.047, lthr=5827),
    ]
    write('user_setups', 'hostile_slots',
          setups_file(9, {i + 1: record('hostile %d' % i, v) for i, v in enumerate(hostile)}))
    full = setups_file(1, {s: record('slot %d' % s, FACTORY) for s in range(1, 15)})
    write('user_setups', 'all_slots', full)
    write('user_setups', 'cut_in_a_record', full[:251 + 120 * 3 + 57])


def process():
    def seed(name, wanted, body):
        write('process', name, struct.pack('<I', wanted) + body)

    mono = sine(64, 1, 16, 12000)
    seed('mono16_44k', 44 + 220500, wav(fmt_body(1, 1, 44100, 16), 220500, mono))
    seed('stereo24_48k', 44 + 480000 + 2 * 6 * 7,
         wav(fmt_body(1, 2, 48000, 24), 480000 + 2 * 6 * 7, sine(64, 2, 24, 8000000)))
    seed('extensible24_44k', 68 + 441000,
         wav(fmt_body(0xFFFE, 2, 44100, 24, PCM_GUID), 441000, sine(32, 2, 24, 8388607)))
    # a broken download: the header claims 40 s, the file holds 3
    seed('cut_short', 44 + 3 * 88200, wav(fmt_body(1, 1, 44100, 16), 40 * 88200, mono))
    # 52,964 bytes claiming 1,999,888,000 bytes of data
    seed('cut_below_minimum', 52964, wav(fmt_body(), 1999888000, mono))
    seed('float_tag_3', 44 + 441000, wav(fmt_body(3, 2, 44100, 16), 441000, mono))
    seed('musifile', 16 + 44 + 441000,
         b'MUSIFILE' + struct.pack('<I', 16) + b'xxxx' + wav(fmt_body(), 441000, mono))
    seed('odd_24bit_mono', 44 + 3 * 73501, wav(fmt_body(1, 1, 44100, 24), 3 * 73501, sine(50, 1, 24, -8388608)))
    # converted on the way in and out: floats over full scale, other rates, RF64, a
    # streaming writer's sizes, 8 and 32 bits, a source shorter than the engine's minimum
    floats = struct.pack('<64f', *[1.5 * math.sin(i / 5.0) for i in range(64)])
    seed('float32_over_full_scale', 58 + 4 * 2 * 3000,
         wav(fmt_body(3, 2, 48000, 32), 4 * 2 * 3000, floats))
    seed('rate_22050', 44 + 2 * 2 * 4000, wav(fmt_body(1, 2, 22050, 16), 2 * 2 * 4000, sine(64, 2, 16, 12000)))
    seed('rate_192000', 44 + 3 * 5000, wav(fmt_body(1, 1, 192000, 24), 3 * 5000, sine(64, 1, 24, 4000000)))
    seed('rf64_stereo', 80 + 4 * 3000, rf64(fmt_body(1, 2, 44100, 16), sine(64, 2, 16, 9000)))
    seed('streamed_sizes', 44 + 4 * 6000, streamed(fmt_body(1, 2, 48000, 16), 0xFFFFFFFF, sine(64, 2, 16, 9000)))
    seed('pcm8', 44 + 5000, wav(fmt_body(1, 1, 32000, 8), 5000, bytes(range(128, 192))))
    seed('pcm32', 44 + 8 * 1000, wav(fmt_body(1, 2, 44100, 32), 8 * 1000, sine(64, 2, 32, 1 << 30)))
    seed('one_frame', 46, wav(fmt_body(1, 1, 44100, 16), 2, b'\x10\x20'))
    # other containers through libsndfile, made by sox where it is installed
    if shutil.which('sox'):
        with tempfile.TemporaryDirectory() as tmp:
            for name, args in (('tiny.flac', ['-r', '44100', '-b', '16', '-c', '2']),
                               ('tiny.aiff', ['-r', '22050', '-b', '16', '-c', '1']),
                               ('tiny.ogg', ['-r', '44100', '-c', '1'])):
                path = os.path.join(tmp, name)
                subprocess.run(['sox', '-n'] + args + [path, 'synth', '0.05', 'sine', '440'], check=True)
                body = open(path, 'rb').read()
                seed(name.replace('.', '_'), len(body), body)


def user_setups_writer():
    # op, number (slot or language), flags (1 no file, 2 a link at the working copy's
    # name, 4 the file is the user's own link), built-in setup, name, folder, old file
    def seed(name, op, number, flags, setup, slot_name, folder, old=b''):
        write('user_setups_writer', name, bytes([op, number, flags, setup, len(slot_name)]) +
              slot_name + bytes([len(folder)]) + folder + old)

    full = setups_file(1, {s: record('slot %d' % s, FACTORY) for s in range(1, 15)})
    seed('save_into_missing', 0, 0, 1, 0, b'Mein Setup', b'/home/user/music/')
    seed('save_over_all_slots', 0, 13, 0, 5, b'x' * 40, b'/srv/' + b'a' * 95, full)
    seed('save_beside_a_planted_link', 0, 3, 2, 7, b'', b'/tmp/', full[:400])
    seed('save_through_own_link', 0, 1, 4, 2, b'\x00name', b'/', full)
    seed('language_into_empty', 1, 2, 0, 0, b'', b'')
    seed('language_through_own_link', 1, 9, 6, 0, b'', b'', full)
    seed('folder_too_short', 2, 0, 0, 0, b'', b'/a', full[:100])
    seed('folder_beside_a_planted_link', 2, 0, 2, 0, b'', b'/home/' + b'\xe9' * 20 + b'/', b'\x02')


if __name__ == '__main__':
    chunkwalk()
    user_setups()
    user_setups_writer()
    process()
