# Generated material for the timed command-line runs. Source it.

# gen PATH SECONDS LEVEL_DB: speech-like material (syllables of noise and tones, pauses),
# built from one-second pieces.
gen() {
  python3 - "$1" "$2" "$3" <<'PY'
import array, math, random, struct, sys
path, seconds, level_db = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rate, ch = 44100, 2
random.seed(11)
pieces = []
for p in range(12):
    level = 10 ** ((level_db + random.uniform(-6, 6)) / 20) * 32000
    f = random.choice([140, 180, 220, 260])
    a = array.array('h')
    for i in range(rate):
        t = i / rate
        syl = math.sin(math.pi * 4 * t) ** 2 if p % 5 else 0.05
        v = level * syl * (0.6 * math.sin(2 * math.pi * f * t) + 0.3 * math.sin(2 * math.pi * 3 * f * t) + 0.2 * random.uniform(-1, 1))
        a.append(max(-32768, min(32767, int(v)))); a.append(max(-32768, min(32767, int(v * 0.9))))
    pieces.append(a.tobytes())
data_len = seconds * rate * ch * 2
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 36 + data_len) + b'WAVEfmt ' +
            struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', data_len))
    for s in range(seconds):
        f.write(pieces[random.randrange(12)])
PY
}
