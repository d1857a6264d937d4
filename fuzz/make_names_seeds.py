#!/usr/bin/env python3
"""Seeds of fuzz_names_times: 12 bytes of times (FAT time and date words, FILETIME halves, which
also give the exFAT date-time), a UTF-16LE name ended by a 0xFFFF unit, then a date text.
    fuzz/make_names_seeds.py <folder>
"""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def seed(fat_time, fat_date, low, high, name, text):
    return (struct.pack('<HHII', fat_time, fat_date, low, high) + name.encode('utf-16-le', 'surrogatepass')
            + b'\xff\xff' + text.encode('latin-1'))


def dos(year, month, day, hour, minute, second):
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second // 2)


filetime = 132_000_000_000_000_000  # 2019
seeds = {
    'plain': seed(0x6C2A, 0x4F21, filetime & 0xFFFFFFFF, filetime >> 32, 'Holiday photo.jpg', '20190704120000'),
    'exfat-leap-day': seed(0, 0, dos(2024, 2, 29, 23, 59, 58), 0, 'IMG_0001.CR2', '2024022923595'),
    'exfat-bad-day': seed(0, 0, dos(2023, 2, 29, 0, 0, 0), 0, 'a/b\\c\x01d.txt', 'abcdefgh'),
    'filetime-top': seed(0xFFFF, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, '..', '99999999999999'),
    'dots': seed(0, 0, 0, 0, '. . .', ''),
    'long-with-extension': seed(0, 0, 0, 0, 'x' * 300 + '.jpeg', '19800101000000'),
    'long-wide': seed(0, 0, 0, 0, '\u00e9' * 200 + '\U0001F600' * 20 + '.mp4', ''),
    'long-long-extension': seed(0, 0, 0, 0, 'a.' + 'b' * 300, ''),
    'lone-surrogate': seed(0, 0, 0, 0, 'ab\ud800' + 'c' * 260, ''),
    'nul-inside': seed(0, 0, 0, 0, 'name\x00rest.wav', '2020'),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
