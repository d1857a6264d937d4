#!/usr/bin/env python3
"""Seeds of fuzz_header_file beside the shipped list: small "HeaderFile.cfg" files that hold user
types (FormatId from 110, BuiltIn 0) after built-in records, so the size edit, the removal and the
renumbering meet them, and whose own sectors start with a user type's signature, so the raw and
the FAT sector scan size a hit by the size the user gave (up to the largest, 2 GiB). Also records the loader refuses (no
signature, an offset past the step), a one-byte signature, a switched-off row, and a cut record at
the end.
    fuzz/make_usertypes_seeds.py <folder>
"""
import os
import sys

from seed_media import header_record as record

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
RECORD = 321
FIRST_USER = 110



def save(name, records, tail=b''):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b''.join(bytes(r) for r in records) + tail)


builtins = [record(b'JPEG Image', b'JPEG, JPG', 0, b'\xff\xd8\xff', 16),
            record(b'Portable Network Graphics', b'PNG', 0, b'\x89PNG\r\n\x1a\n', 21),
            record(b'Musical Instrument Digital Interface', b'MIDI, MID', 0, b'MThd', 27, group=5)]

# The second record starts 191 bytes before the medium's second sector: its name carries the
# first user type's signature there, so the scan over the file itself meets that type.
users = [record(b'Camera sound', b'QRV', 0, b'QRVL', FIRST_USER, 2, 0, 5),
         record(b'Field notes', b'FNT', 4, b'NOTE', FIRST_USER + 1, 1, 0, 6),
         record(b'Big clip', b'BCL', 0, b'BCLP', FIRST_USER + 2, 2097152, 0, 3)]
carrier = record(b'x' * 183 + b'QRVL' + b' in the second sector', b'TXT', 0, b'TXT0', FIRST_USER + 3, 1, 0, 6)
save('users-after-builtins.cfg', builtins + users)
save('signature-at-second-sector.cfg', [builtins[0], carrier] + users + [builtins[1]])
# The third sector starts 61 bytes into the fourth record: a type of 2 GiB, the largest, or of 1 MiB
# found there. The first user row is the one the entry edits and removes.
for name, signature, size_kb in (('gigabytes', b'BCLP', 2097152), ('megabytes', b'MEGA', 1024)):
    edited = record(b'Edited type', b'EDT', 0, b'EDIT', FIRST_USER + 2, 1, 0, 6)
    big = record(b'Big type', b'BIG', 0, signature, FIRST_USER, size_kb, 0, 3)
    third = record(b'y' * 53 + signature + b' in the third sector', b'TXT', 0, b'TXT1', FIRST_USER + 1, 1, 0, 6)
    # A tail short of a record makes the file three whole sectors: the raw scan looks at whole
    # sectors of the medium only.
    save('size-in-%s.cfg' % name, [builtins[0], edited, big, third], bytes(1536 - 4 * RECORD))
# Rows the loader refuses or the index treats apart, and a fragment after the last whole record.
refused = [record(b'No signature', b'NOS', 0, b'', FIRST_USER + 4, 1, 0),
           record(b'Past the step', b'PST', 600, b'PAST', FIRST_USER + 5, 1, 0),
           record(b'One byte', b'ONE', 3, b'\x01', FIRST_USER + 6, 1, 0),
           record(b'Switched off', b'OFF', 0, b'OFF!', FIRST_USER + 7, 1, 0, enabled=0)]
save('refused-and-short-rows.cfg', builtins + refused + users, b'\x00' * 100)
# User types only, the last at the highest id (nothing may follow it), one between built-ins.
save('user-types-only.cfg', [record(b'Last', b'LST', 0, b'LAST', 255, 1, 0)] + users)
save('user-between-builtins.cfg', [builtins[0], users[1], builtins[2], users[0]])
