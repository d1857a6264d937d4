"""The layout the seed makers of scan-information files share: the file's header and the record of
the drive it was made of."""
import struct


def header():
    h = bytearray(160)
    h[0:25] = b'dromletphoto_scaninfofile'
    h[32:68] = b'Quarvel Dromlet Photo Recovery Scans'
    h[96:96 + 46] = '2026/12/13 Sun 04:56:47'.encode('utf-16-le')
    return bytes(h)


def drive(kind, family=0, ptype=0, start=0, total=2048, number=0x80):
    d = bytearray(1761)
    d[5] = kind
    path = '/media/card.img'.encode('utf-16-le')
    d[10:10 + len(path)] = path
    name = 'Camera card'.encode('utf-16-le')
    d[530:530 + len(name)] = name
    d[914:921] = b'1.00 MB'
    struct.pack_into('<III', d, 946, len(path), len(name), 0)
    if kind in (1, 5, 7, 9):
        v = 1295
        struct.pack_into('<Q', d, v + 203, total * 512)
        d[v + 276] = 0x81
        struct.pack_into('<QQQ', d, v + 277, start, total, start + total)
        d[v + 301] = ptype
        d[v + 302] = family
    else:
        d[958] = number
        struct.pack_into('<Q', d, 958 + 1, total)
        d[1699:1711] = b'WDC WD10EZEX'
        d[1740:1748] = b'WD-12345'
    return bytes(d)
