#!/usr/bin/env bash
# --process over files as the writers people use make them: sox, ffmpeg (also streamed to
# a pipe and as RF64), Python's wave module and lame. Each file is processed; its copy has
# the source's container, sample format, rate, channels and length (as ffprobe reads them),
# WAV chunks beside fmt and data are carried byte for byte, FLAC, Ogg, Opus and AIFF keep
# their tags (and FLAC its picture), an MP3 keeps its ID3v2 tag with its cover, and a
# WAV's INFO title reaches its MP3 result.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
for tool in sox ffmpeg ffprobe lame python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages sox, ffmpeg, lame, python3)" >&2; exit 1; }
done
cd "$dir" || exit 1

# The stream as ffprobe sees it: codec, rate, channels, length in samples, sample format.
shape() {
  ffprobe -v error -select_streams a:0 -show_entries \
    stream=codec_name,sample_rate,channels,duration_ts,sample_fmt,bits_per_raw_sample,bits_per_sample \
    -of compact=p=0:nk=1 "$1"
}
# Tags of the container and the stream, lower-case names, the encoder's own left out.
tags() {
  ffprobe -v error -show_entries format_tags:stream_tags -of flat "$1" |
    sed -n 's/^[a-z]*\.[a-z0-9.]*tags\.\([a-zA-Z_]*\)=/\1=/p' | tr 'A-Z' 'a-z' |
    grep -E '^(title|artist|album|date|genre|comment|track)=' | sort -u
}
# Every WAV chunk but fmt, data, fact, JUNK, PAD and ds64, whole, as one hash each.
chunks() {
  python3 - "$1" <<'PY'
import hashlib, struct, sys
d = open(sys.argv[1], 'rb').read()
pos, out = 12, []
while pos + 8 <= len(d):
    tag, n = d[pos:pos + 4], struct.unpack('<I', d[pos + 4:pos + 8])[0]
    if tag == b'data' and n in (0, 0xFFFFFFFF): break
    whole = d[pos:pos + 8 + n + (n & 1)]
    if tag not in (b'fmt ', b'data', b'fact', b'JUNK', b'junk', b'PAD ', b'ds64'):
        out.append(tag.decode('latin-1') + ':' + hashlib.sha256(whole).hexdigest()[:16])
    pos += 8 + n + (n & 1)
print(' '.join(out))
PY
}
same_shape() {  # SOURCE COPY
  local a b
  a=$(shape "$1"); b=$(shape "$2")
  [ -n "$a" ] && [ "$a" = "$b" ] || fail "$1: copy $2 is [$b], the source [$a]"
}
processed() {  # SOURCE COPY [OPTIONS]: processed, the copy named so and of the same shape
  local src="$1" copy="$2"; shift 2
  run 0 --process --quiet --lang en "$@" "$src"
  grep -qxF "$src -> $copy" "$out" || fail "$src: $(cat "$out" "$err")"
  [ -s "$copy" ] || { fail "$src: no copy $copy"; return 1; }
}

ffmpeg -loglevel error -f lavfi -i color=c=blue:s=32x32:d=1 -frames:v 1 cover.png
tone="sine=f=440:d=1.3"

# ---- sox: the sample formats and rates the engine has no path for, and containers ----
sox -n -r 44100 -b 16 -c 2 sox16.wav synth 1.3 sine 440 gain -6
python3 - <<'PY'   # a DAW's float export that goes over full scale (peak 1.8)
import math, struct
rate, n = 48000, 62400
data = b''.join(struct.pack('<ff', 1.8 * math.sin(2 * math.pi * 440 * i / rate), -0.9 * math.sin(2 * math.pi * 550 * i / rate)) for i in range(n))
fmt = struct.pack('<HHIIHHH', 3, 2, rate, rate * 8, 8, 32, 0)
body = b'WAVE' + b'fmt ' + struct.pack('<I', 18) + fmt + b'fact' + struct.pack('<II', 4, n) + b'data' + struct.pack('<I', len(data)) + data
open('soxfloat.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
sox -n -r 44100 -e floating-point -b 64 -c 1 soxdouble.wav synth 1.3 sine 440 gain -3
sox -n -r 44100 -e signed -b 32 -c 2 sox32.wav synth 1.3 sine 440 gain -3
sox -n -r 22050 -e unsigned -b 8 -c 1 sox8.wav synth 1.3 sine 440 gain -3
sox -n -r 32000 -b 16 -c 2 sox32k.wav synth 1.3 sine 440 gain -3
sox -n -r 192000 -b 24 -c 2 sox192k.wav synth 1.3 sine 440 gain -3
sox -n -r 8000 -b 16 -c 1 sox8k.wav synth 1.3 sine 440 gain -3
sox -n -r 44100 -b 16 -c 1 soxshort.wav synth 0.05 sine 440 gain -3
sox -n -r 48000 -b 24 -c 2 sox.flac synth 1.3 sine 440 gain -3
sox -n -r 44100 -b 16 -c 2 sox.aiff synth 1.3 sine 440 gain -3
sox -n -r 44100 -c 2 sox.ogg synth 1.3 sine 440 gain -3
sox -n -r 48000 -b 24 -c 1 -t aifc sox.aifc synth 1.3 sine 440 gain -3
for f in sox16 soxfloat soxdouble sox32 sox8 sox32k sox192k sox8k soxshort; do
  processed "$f.wav" "$f---copy.WAV" && same_shape "$f.wav" "$f---copy.WAV"
done
for f in sox.flac sox.aiff sox.ogg sox.aifc; do
  copy="sox---copy.${f#sox.}"
  processed "$f" "$copy" && same_shape "$f" "$copy"
done
python3 - soxfloat---copy.WAV <<'PY' || fail "the float copy of a source over full scale wrapped"
import struct, sys
d = open(sys.argv[1], 'rb').read()
i = d.find(b'data'); n = struct.unpack('<I', d[i + 4:i + 8])[0]
v = struct.unpack('<%df' % (n // 4), d[i + 8:i + 8 + n])
assert max(abs(x) for x in v) <= 1.0 and max(v) > 0.3 and min(v) < -0.3
PY

# ---- ffmpeg: RF64, a WAV streamed to a pipe, tags, pictures, Opus, CAF, W64 ----------
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 -ar 96000 -c:a pcm_s24le -rf64 always ff_rf64.wav
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 -ar 44100 -c:a pcm_s16le -f wav pipe: >ff_pipe.wav
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 -ar 48000 -c:a pcm_s24le -write_bext 1 \
  -metadata title="Interview" -metadata artist="Host" -metadata comment="take two" \
  -metadata coding_history="A=PCM,F=48000" ff_bwf.wav
ffmpeg -loglevel error -f lavfi -i "$tone" -i cover.png -map 0:a -map 1:v -c:v png -disposition:v attached_pic \
  -ac 2 -ar 44100 -sample_fmt s32 -metadata title="Flac Title" -metadata artist="Flac Artist" \
  -metadata album="Album" -metadata genre="Speech" -metadata date=2024 ff.flac
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 -ar 48000 -c:a libopus -b:a 96k \
  -metadata title="Opus Title" -metadata artist="Opus Artist" ff.opus
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 1 -ar 44100 -c:a libvorbis \
  -metadata title="Vorbis Title" -metadata album="Vorbis Album" ff.ogg
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 -ar 44100 -c:a pcm_s16be -write_id3v2 1 \
  -metadata title="Aiff Title" -metadata artist="Aiff Artist" ff.aiff
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 -ar 44100 -c:a pcm_s24le ff.caf
sox -n -r 48000 -e floating-point -b 32 -c 1 ff.w64 synth 1.3 sine 440 gain -3
for f in ff_rf64 ff_pipe ff_bwf; do
  processed "$f.wav" "$f---copy.WAV" && same_shape "$f.wav" "$f---copy.WAV"
done
[ "$(chunks ff_bwf---copy.WAV)" = "$(chunks ff_bwf.wav)" ] && [ -n "$(chunks ff_bwf.wav)" ] ||
  fail "bext and LIST: [$(chunks ff_bwf---copy.WAV)], the source [$(chunks ff_bwf.wav)]"
for f in ff.flac ff.opus ff.ogg ff.aiff ff.caf ff.w64; do
  copy="ff---copy.${f#ff.}"
  processed "$f" "$copy" && same_shape "$f" "$copy"
done
for f in ff.flac ff.opus ff.ogg ff.aiff; do
  copy="ff---copy.${f#ff.}"
  [ -n "$(tags "$f")" ] && [ "$(tags "$copy")" = "$(tags "$f")" ] ||
    fail "$f: tags [$(tags "$copy" | tr '\n' ' ')], the source [$(tags "$f" | tr '\n' ' ')]"
done
ffmpeg -loglevel error -i ff.flac -an -c:v copy -f image2 src_cover.png
ffmpeg -loglevel error -i ff---copy.flac -an -c:v copy -f image2 copy_cover.png
cmp -s src_cover.png copy_cover.png || fail "the FLAC copy lost its picture"
# without metadata: the bare copy
processed ff.flac ff---copy.flac --strip-metadata
[ -z "$(tags ff---copy.flac)" ] || fail "--strip-metadata kept tags: $(tags ff---copy.flac)"
processed ff_bwf.wav ff_bwf---copy.WAV --strip-metadata
[ -z "$(chunks ff_bwf---copy.WAV)" ] || fail "--strip-metadata kept chunks: $(chunks ff_bwf---copy.WAV)"

# ---- Python's wave module ---------------------------------------------------------------
python3 - <<'PY'
import math, struct, wave
for name, width, rate, ch in (('py8.wav', 1, 11025, 1), ('py16.wav', 2, 44100, 2), ('py24.wav', 3, 88200, 1)):
    with wave.open(name, 'wb') as w:
        w.setnchannels(ch); w.setsampwidth(width); w.setframerate(rate)
        frames = bytearray()
        for i in range(int(rate * 0.7)):
            x = 0.4 * math.sin(2 * math.pi * 300 * i / rate)
            for c in range(ch):
                if width == 1: frames += bytes([int(128 + 127 * x)])
                else: frames += int(x * (2 ** (8 * width - 1) - 1)).to_bytes(width, 'little', signed=True)
        w.writeframes(bytes(frames))
PY
for f in py8 py16 py24; do
  processed "$f.wav" "$f---copy.WAV" && same_shape "$f.wav" "$f---copy.WAV"
done

# ---- lame: an MP3 with an ID3v2 tag and a cover, MP3s at the lower rates ---------------
sox -n -r 44100 -b 16 -c 2 lamesrc.wav synth 2 sine 440 gain -6
lame --quiet -b 128 --tt "Song With Cover" --ta "Singer" --ti cover.png lamesrc.wav tagged.mp3
processed tagged.mp3 tagged--3copy.MP3 --output-format 3
python3 - tagged.mp3 tagged--3copy.MP3 <<'PY' || fail "the MP3 result lost the source's ID3v2 tag"
import sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
n = 10 + (a[6] << 21 | a[7] << 14 | a[8] << 7 | a[9])
assert a[:3] == b'ID3' and b[:n] == a[:n] and b'APIC' in a[:n]
PY
ffprobe -v error -show_streams tagged--3copy.MP3 | grep -qx codec_type=video || fail "the MP3 result shows no cover"
for rate in 32 22.05 16; do
  lame --quiet -b 64 --resample "$rate" lamesrc.wav "low$rate.mp3"
  processed "low$rate.mp3" "low$rate--3copy.MP3" --output-format 5
  [ "$(shape "low$rate--3copy.MP3" | cut -d'|' -f2)" = "$(shape "low$rate.mp3" | cut -d'|' -f2)" ] ||
    fail "low$rate.mp3: the result's rate $(shape "low$rate--3copy.MP3")"
done

# ---- a WAV's INFO title reaches its MP3 result --------------------------------------------
ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 -ar 44100 -c:a pcm_s16le -metadata title="Episode 12" \
  -metadata artist="The Show" info.wav
processed info.wav info--3copy.MP3 --output-format 4
tags info--3copy.MP3 | grep -qx 'title="episode 12"' || fail "INFO title: $(tags info--3copy.MP3 | tr '\n' ' ')"
tags info--3copy.MP3 | grep -qx 'artist="the show"' || fail "INFO artist: $(tags info--3copy.MP3 | tr '\n' ' ')"

# ---- a WAV's own ID3v2 tag (an "id3 " chunk) becomes its MP3 result's, frame for frame ---------
python3 - tagged.mp3 lamesrc.wav id3.wav <<'PY'
import struct, sys
mp3, wav, out = (open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), sys.argv[3])
tag = mp3[:10 + (mp3[6] << 21 | mp3[7] << 14 | mp3[8] << 7 | mp3[9])]
chunk = b'id3 ' + struct.pack('<I', len(tag)) + tag + (b'\0' if len(tag) % 2 else b'')
body = wav[12:] + chunk
open(out, 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WAVE' + body)
PY
processed id3.wav id3--3copy.MP3 --output-format 6
python3 - tagged.mp3 id3--3copy.MP3 <<'PY' || fail "the WAV's id3 chunk did not become the MP3 result's tag"
import sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
n = 10 + (a[6] << 21 | a[7] << 14 | a[8] << 7 | a[9])
assert b[:n] == a[:n]
PY

# ---- refused with what was found ------------------------------------------------------------
sox -n -r 48000 -b 16 -c 6 six.wav synth 0.5 sine 440
run 1 --process --lang en six.wav
grep -q "6 channels: mix down first, e.g. ffmpeg -i IN -ac 2 OUT.wav" "$err" || fail "6 channels: $(cat "$err")"
ls ./*.buf 2>/dev/null && fail "buffers left: $(ls ./*.buf)"

finish cli_formats
