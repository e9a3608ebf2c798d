# Writes a user setups file (argument: its path) whose slot 1 is "HPF100 EQ12": HPF 100,
# all twelve EQ bands active (+3, -2, +2.5, -3, +1.5, -1, +2, -2.5, +3, -1.5, +2, +4 dB),
# SLOW leveler, bands at -20 dB ratio 3, limiter at -1 dB: the filter stage at its longest
# at 44.1 kHz (N = 350), for the builds check and the benchmarks.
import struct, sys
rec = bytearray(120)
rec[0:30] = b'HPF100 EQ12'.ljust(30)
rec[30] = ord('3')
rec[31:35] = struct.pack('<f', 1.0)
rec[35] = 2
for thr, rat in [(36, 40), (44, 48), (52, 56)]:
    rec[thr:thr + 4] = struct.pack('<i', 3277)
    rec[rat:rat + 4] = struct.pack('<f', 3.0)
for off in (60, 61, 62, 63, 64, 65):
    rec[off] = 8
for off in (66, 70, 74):
    rec[off:off + 4] = struct.pack('<f', 1.0)
rec[78:82] = struct.pack('<i', 29204)
rec[82] = 8
rec[83] = 8
rec[84:88] = struct.pack('<f', 1.0)
rec[88:91] = bytes(3)
rec[91] = 100
for k, gdb in enumerate([3, -2, 2.5, -3, 1.5, -1, 2, -2.5, 3, -1.5, 2, 4]):
    rec[92 + k] = int(0.1 + 2 * gdb + 40 + 1000) - 1000
rec[104] = 40
rec[105] = 40
rec[106:119] = b' ' * 13
rec[119] = 13
head = bytearray(250)
head[0] = 2
head[1:100] = b'/tmp/'.ljust(99)
open(sys.argv[1], 'wb').write(head + rec)
