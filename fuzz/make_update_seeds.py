#!/usr/bin/env python3
"""Seeds of fuzz_update_version: the installed Version, a version file and a checksum file, each a
part of a 16-bit little-endian length and its bytes (fuzz/InputParts.h)."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def parts(*items):
    return b"".join(len(p).to_bytes(2, "little") + p for p in items)


digest = b"3f" * 32 + b"  VembrikMarrowtindlePhotoforLinux.deb\n"
seeds = {
    "minor": parts(b"10.2.0.0", b"10.3.0.0\n", digest),
    "major-and-minor": parts(b"10.2.0.0", b"11.0.0.0\r\n10.2.1.0 beta\r\n", digest),
    "older": parts(b"10.5.0.0", b"\n10.4.0.9\n", b"00" * 32),
    "one-digit": parts(b"8.0.0.0", b"9.5.0.0\n   \n", digest),
    "long-parts": parts(b"10.2", b"10.99999999999.0\n1.2.3.4.5.6.7.8.9\n", b"z" * 64),
    "html": parts(b"10.2.0.0", b"<html><body>404</body></html>\n", b"<html>"),
    "empty": parts(b"", b"", b""),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
