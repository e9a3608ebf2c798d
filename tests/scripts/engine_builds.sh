#!/usr/bin/env bash
# VOLUMARIZER_KERNEL: --version names the build in use, every build this processor runs
# makes the same copy of the same file with the same setup (mono and stereo, 16 and 24
# bit), with 1, 2, 4 and 8 threads per run (VOLUMARIZER_THREADS), and a name that is not a
# build here (or a thread count out of range) ends the program with code 2 and a sentence.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
work="$dir"

# the builds this processor runs: plain always, then whatever --version names as best
best=$("$exe" --version | sed -n 's/^engine build: //p')
case "$best" in
  plain) builds="plain" ;;
  avx2) builds="plain avx2" ;;
  avx512) builds="plain avx2 avx512" ;;
  *) fail "--version names no engine build: '$("$exe" --version | tr '\n' ' ')'"; builds="" ;;
esac

for b in $builds; do
  got=$(VOLUMARIZER_KERNEL=$b "$exe" --version | sed -n 's/^engine build: //p')
  [ "$got" = "$b" ] || fail "VOLUMARIZER_KERNEL=$b: --version names '$got'"
done

VOLUMARIZER_KERNEL=sse9 "$exe" --version >"$work/out" 2>"$work/err" </dev/null
code=$?
[ "$code" -eq 2 ] || fail "VOLUMARIZER_KERNEL=sse9 exited $code, expected 2"
grep -q "VOLUMARIZER_KERNEL=sse9" "$work/err" || fail "no sentence for VOLUMARIZER_KERNEL=sse9: '$(cat "$work/err")'"
[ -s "$work/out" ] && fail "VOLUMARIZER_KERNEL=sse9 still printed '$(cat "$work/out")'"

for t in 0 9 x 2x; do
  VOLUMARIZER_THREADS=$t "$exe" --version >"$work/out" 2>"$work/err" </dev/null
  code=$?
  [ "$code" -eq 2 ] || fail "VOLUMARIZER_THREADS=$t exited $code, expected 2"
  grep -q "VOLUMARIZER_THREADS=$t" "$work/err" || fail "no sentence for VOLUMARIZER_THREADS=$t: '$(cat "$work/err")'"
done

# a few seconds of programme-like material with loud and quiet parts
python3 - "$work" <<'PY'
import math, random, struct, sys
random.seed(3)
for ch in (1, 2):
    for bits in (16, 24):
        rate, seconds = 44100, 3
        full = 32767 if bits == 16 else 8388607
        frames = []
        for i in range(rate * seconds):
            level = 0.9 if (i // 11025) % 3 else 0.002
            for c in range(ch):
                x = level * (0.6 * math.sin(2 * math.pi * (110 + c) * i / rate) +
                             0.3 * math.sin(2 * math.pi * 3300 * i / rate) + 0.1 * random.uniform(-1, 1))
                v = max(-full - 1, min(full, int(round(x * full))))
                frames.append(struct.pack('<i', v)[:bits // 8])
        data = b''.join(frames)
        block = ch * bits // 8
        with open(f"{sys.argv[1]}/s{ch}x{bits}.wav", 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
                    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * block, block, bits) +
                    b'data' + struct.pack('<I', len(data)) + data)
PY

# a user setups file whose slot 1 has HPF 100 and all twelve EQ bands (the filter stage)
python3 "$(dirname "${BASH_SOURCE[0]}")/lib/eq_setups.py" "$work/setups"

for src in s1x16 s2x16 s1x24 s2x24; do
  for setup in VOC_hard "Snare: popping" @1; do
    if [ "$setup" = @1 ]; then args=(--user-setup 1 --setup-file "$work/setups")
    else args=(--setup "$setup"); fi
    ref=""
    for b in $builds; do
      for threads in 1 2 4 8; do
        rm -f "$work/$src---copy.WAV"
        VOLUMARIZER_KERNEL=$b VOLUMARIZER_THREADS=$threads "$exe" --process --quiet "${args[@]}" \
          "$work/$src.wav" >/dev/null 2>"$work/err" </dev/null ||
          fail "$b $threads threads $src $setup: $(cat "$work/err")"
        sum=$(md5sum <"$work/$src---copy.WAV" | cut -d' ' -f1)
        if [ -z "$ref" ]; then ref="$sum"
        elif [ "$sum" != "$ref" ]; then
          fail "$src with $setup: build $b with $threads threads made other bytes than plain alone"
        fi
      done
    done
  done
done

finish engine_builds
