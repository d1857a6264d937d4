#!/usr/bin/env python3
"""Seeds for fuzz_lznt1: two capacity bytes, then LZNT1 streams (stored, literal-only, with
back-references at several chunk positions, several chunks)."""
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "seeds-lznt1"
os.makedirs(out, exist_ok=True)


def header(v):
    return bytes([v & 0xFF, v >> 8])


def cap(n):
    n -= 1
    return bytes([n & 0xFF, (n >> 8) & 0xFF])


def refs(position_literals, word):
    lit = bytes(range(position_literals % 256)) * (position_literals // 256 + 1)
    lit = lit[:position_literals]
    data = bytearray()
    i = 0
    while len(lit) - i >= 8:
        data += b"\0" + lit[i:i + 8]
        i += 8
    rest = len(lit) - i
    data += bytes([1 << rest]) + lit[i:] + bytes([word & 0xFF, word >> 8])
    return header(0xB000 | (len(data) - 1)) + bytes(data)


seeds = {
    "stored": cap(4096) + header(0x3FFF) + bytes(range(256)) * 16,
    "literals": cap(8192) + header(0xB008) + b"\0ABCDEFGH",
    "overlap": cap(4096) + header(0xB003) + b"\x02A\x07\x00",
    "split16": cap(4096) + refs(16, (15 << 12)),
    "split17": cap(4096) + refs(17, (16 << 11) | 1),
    "two-chunks": cap(65536) + (header(0xB008) + b"\0ABCDEFGH") * 2 + header(0),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
