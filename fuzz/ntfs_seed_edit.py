"""Edits of NTFS volume images for the seed scripts (imported, or run as
`python3 ntfs_seed_edit.py <image> <name>...`): shapes mkntfs and ntfs-3g do not write on a small
volume, made from what they wrote.

- An attribute moved out of its record: the record keeps a resident $ATTRIBUTE_LIST that names it
  and a free MFT record of the volume takes the attribute, with the first record as its base. Done
  to a file's $DATA (a file with a resident list), to a folder's $INDEX_ALLOCATION, and to $Bitmap's
  $DATA (record 6: the free-cluster search reads its runs from the extension record).
- A $DATA attribute split at a cluster: the record keeps the runs before it, a free record takes
  the rest (as an attribute that starts at that cluster), and a resident attribute list names
  both. Done to $MFT itself (record 0: the MFT's runs are read from its list) and to files.
- A folder's index allocation given in runs of 11, 3 and the rest of its clusters, where it lies
  (the same clusters): its index blocks (8 clusters of 512 bytes) then begin in one run and end in
  the next, or the next two.

Records are read and written through their update sequence (fix-ups)."""
import struct
import sys

RECORD = 1024
SECTOR = 512
END = 0xFFFFFFFF


class Volume:
    def __init__(self, data):
        self.data = bytearray(data)
        self.cluster = struct.unpack_from('<H', self.data, 11)[0] * self.data[13]
        self.mft = struct.unpack_from('<Q', self.data, 48)[0] * self.cluster
        # The MFT's first run (record 0's $DATA) bounds the records taken here.
        zero = self.record(0)
        data = self.attribute(zero, 0x80)
        run = data + struct.unpack_from('<H', zero, data + 0x20)[0]
        length = int.from_bytes(zero[run + 1:run + 1 + (zero[run] & 0x0F)], 'little')
        self.mft_records = length * self.cluster // RECORD

    def record(self, number):
        at = self.mft + number * RECORD
        r = bytearray(self.data[at:at + RECORD])
        if r[:4] != b'FILE':
            return None
        usa = struct.unpack_from('<H', r, 4)[0]
        for s in range(RECORD // SECTOR):
            r[(s + 1) * SECTOR - 2:(s + 1) * SECTOR] = r[usa + 2 + 2 * s:usa + 4 + 2 * s]
        return r

    def write(self, number, r):
        r = bytearray(r)
        usa = struct.unpack_from('<H', r, 4)[0]
        usn = (struct.unpack_from('<H', r, usa)[0] + 1) & 0xFFFF or 1
        struct.pack_into('<H', r, usa, usn)
        for s in range(RECORD // SECTOR):
            end = (s + 1) * SECTOR
            r[usa + 2 + 2 * s:usa + 4 + 2 * s] = r[end - 2:end]
            struct.pack_into('<H', r, end - 2, usn)
        at = self.mft + number * RECORD
        self.data[at:at + RECORD] = r

    @staticmethod
    def attributes(r):
        at = struct.unpack_from('<H', r, 20)[0]
        while at + 8 <= RECORD:
            kind, length = struct.unpack_from('<II', r, at)
            if kind == END or length == 0:
                return
            yield kind, at, length
            at += length

    def attribute(self, r, kind):
        for k, at, _ in self.attributes(r):
            if k == kind:
                return at
        return None

    def free_record(self, taken):
        """A record of the MFT's first run that holds nothing: never written, or not in use."""
        for number in range(24, self.mft_records):
            if number in taken:
                continue
            r = self.record(number)
            if r is None and not any(self.data[self.mft + number * RECORD:self.mft + (number + 1) * RECORD]):
                return number
            if r is not None and struct.unpack_from('<H', r, 22)[0] == 0 and self.attribute(r, 0x30) is None:
                return number
        raise SystemExit('no free MFT record')

    def find(self, name):
        """The record whose long name is `name` (the first one)."""
        for number in range(self.mft_records):
            r = self.record(number)
            if r is None:
                continue
            for kind, at, _ in self.attributes(r):
                if kind != 0x30:
                    continue
                value = at + struct.unpack_from('<H', r, at + 0x14)[0]
                length = r[value + 0x40]
                if r[value + 0x41] != 2 and r[value + 0x42:value + 0x42 + 2 * length].decode('utf-16-le') == name:
                    return number
        raise SystemExit('no record named %s' % name)

    def move_out(self, number, kinds, taken=(), extension=None):
        """Moves the attributes of `kinds` from record `number` into a free record and gives the
        record a resident attribute list naming each of its attributes where it now lies. With
        `extension` (a record number and an attribute), that attribute goes into that record and is
        listed too."""
        base = self.record(number)
        extension_number = extension[0] if extension else self.free_record(set(taken) | {number})
        sequence = struct.unpack_from('<H', base, 16)[0]
        kept, moved = [], []
        for kind, at, length in self.attributes(base):
            if kind == 0x20:
                raise SystemExit('record %d has an attribute list already' % number)
            (moved if kind in kinds else kept).append(bytes(base[at:at + length]))
        if extension:
            moved.append(extension[1])
        if not moved:
            raise SystemExit('record %d holds none of %s' % (number, kinds))

        def entry(attribute, where):
            kind, _, _, name_length = struct.unpack_from('<IIBB', attribute, 0)
            name_at = struct.unpack_from('<H', attribute, 10)[0]
            name = attribute[name_at:name_at + 2 * name_length]
            ident = struct.unpack_from('<H', attribute, 14)[0]
            vcn = struct.unpack_from('<Q', attribute, 16)[0] if attribute[8] else 0
            size = (0x1A + len(name) + 7) // 8 * 8
            e = struct.pack('<IHBBQQH', kind, size, name_length, 0x1A, vcn,
                            where | (sequence if where == number else 1) << 48, ident) + name
            return e + bytes(size - len(e))

        # List entries in the order of the attribute types, as the records hold them.
        entries = sorted([(a[:4], entry(a, number)) for a in kept] + [(a[:4], entry(a, extension_number)) for a in moved],
                         key=lambda p: struct.unpack_from('<I', p[0])[0])  # stable: the record's own part first
        value = b''.join(e for _, e in entries)
        list_attribute = struct.pack('<IIBBHHHIHBB', 0x20, (0x18 + len(value) + 7) // 8 * 8, 0, 0, 0x18, 0, 0xFF,
                                     len(value), 0x18, 0, 0) + value
        list_attribute += bytes(-len(list_attribute) % 8)

        def rebuild(r, attributes, record_number, base_reference):
            first = struct.unpack_from('<H', r, 20)[0]
            body = b''.join(attributes) + struct.pack('<II', END, 0)
            if first + len(body) > RECORD - 8:
                raise SystemExit('record %d would overflow' % record_number)
            r[first:] = bytes(RECORD - first)
            r[first:first + len(body)] = body
            struct.pack_into('<I', r, 24, first + len(body))
            struct.pack_into('<Q', r, 32, base_reference)
            struct.pack_into('<I', r, 44, record_number)
            return r

        with_list = sorted(kept + [list_attribute], key=lambda a: struct.unpack_from('<I', a)[0])
        self.write(number, rebuild(base, with_list, number, 0))
        extension = bytearray(base)
        struct.pack_into('<H', extension, 16, 1)   # sequence number
        struct.pack_into('<H', extension, 22, 1)   # in use, not a folder
        self.write(extension_number, rebuild(extension, moved, extension_number, number | sequence << 48))
        return extension_number


def decode_runs(r, at):
    """(length, absolute cluster or None for a hole) of the run list at `at`."""
    runs, lcn = [], 0
    while r[at]:
        header = r[at]
        length_size, offset_size = header & 0x0F, header >> 4
        length = int.from_bytes(r[at + 1:at + 1 + length_size], 'little')
        if offset_size:
            lcn += int.from_bytes(r[at + 1 + length_size:at + 1 + length_size + offset_size], 'little', signed=True)
            runs.append((length, lcn))
        else:
            runs.append((length, None))
        at += 1 + length_size + offset_size
    return runs


def encode_runs(runs):
    out, previous = b'', 0
    for length, lcn in runs:
        length_bytes = length.to_bytes((length.bit_length() + 8) // 8, 'little')
        if lcn is None:
            out += bytes([len(length_bytes)]) + length_bytes
            continue
        delta = lcn - previous
        size = 1
        while not -(1 << (8 * size - 1)) <= delta < (1 << (8 * size - 1)):
            size += 1
        out += bytes([len(length_bytes) | size << 4]) + length_bytes + delta.to_bytes(size, 'little', signed=True)
        previous = lcn
    return out + b'\x00'


def split_runs(runs, vcn):
    before, after, at = [], [], 0
    for length, lcn in runs:
        if at + length <= vcn:
            before.append((length, lcn))
        elif at >= vcn:
            after.append((length, lcn))
        else:
            cut = vcn - at
            before.append((cut, lcn))
            after.append((length - cut, None if lcn is None else lcn + cut))
        at += length
    return before, after


def with_runs(attribute, runs, first_vcn, last_vcn, first_part):
    """The non-resident attribute `attribute` holding `runs` for clusters first_vcn..last_vcn."""
    a = bytearray(attribute)
    runs_at = struct.unpack_from('<H', a, 0x20)[0]
    body = bytearray(a[:runs_at]) + encode_runs(runs)
    body += bytes(-len(body) % 8)
    struct.pack_into('<I', body, 4, len(body))
    struct.pack_into('<QQ', body, 0x10, first_vcn, last_vcn)
    if not first_part:
        struct.pack_into('<QQQ', body, 0x28, 0, 0, 0)
    return bytes(body)


def split_data(volume, number, vcn_of, taken=()):
    """Splits record `number`'s $DATA at the cluster vcn_of(extension record number)."""
    base = volume.record(number)
    extension_number = volume.free_record(set(taken) | {number})
    data = volume.attribute(base, 0x80)
    length = struct.unpack_from('<I', base, data + 4)[0]
    attribute = bytes(base[data:data + length])
    if not attribute[8]:
        raise SystemExit('record %d keeps its data resident' % number)
    last = struct.unpack_from('<Q', attribute, 0x18)[0]
    vcn = vcn_of(extension_number, last)
    if not 0 < vcn <= last:
        raise SystemExit('record %d has no cluster %d to split at' % (number, vcn))
    before, after = split_runs(decode_runs(attribute, struct.unpack_from('<H', attribute, 0x20)[0]), vcn)
    head = with_runs(attribute, before, 0, vcn - 1, True)
    tail = with_runs(attribute, after, vcn, last, False)
    volume.write(number, replaced(base, data, head))
    volume.move_out(number, set(), taken, extension=(extension_number, tail))
    return extension_number


def replaced(r, at, attribute):
    """Record `r` with the attribute at `at` replaced: the attributes behind it move with its end."""
    length = struct.unpack_from('<I', r, at + 4)[0]
    used = struct.unpack_from('<I', r, 24)[0]
    out = bytearray(r[:at]) + attribute + r[at + length:used]
    if len(out) > RECORD - 8:
        raise SystemExit('record would overflow')
    struct.pack_into('<I', out, 24, len(out))
    return out + bytes(RECORD - len(out))


def regroup(volume, number, kind, pieces):
    """The runs of record `number`'s attribute `kind` given again: the same clusters in runs of the
    lengths `pieces` and one of the rest (each cut again where the clusters are not contiguous)."""
    r = volume.record(number)
    at = volume.attribute(r, kind)
    length = struct.unpack_from('<I', r, at + 4)[0]
    attribute = bytes(r[at:at + length])
    clusters = []
    for count, lcn in decode_runs(attribute, struct.unpack_from('<H', attribute, 0x20)[0]):
        clusters += [None if lcn is None else lcn + i for i in range(count)]
    if len(clusters) <= sum(pieces):
        raise SystemExit('record %d has %d clusters only' % (number, len(clusters)))
    runs, start = [], 0
    for piece in list(pieces) + [len(clusters) - sum(pieces)]:
        part = clusters[start:start + piece]
        start += piece
        run_start = 0
        for i in range(1, len(part) + 1):
            if i == len(part) or (part[i] is None) != (part[i - 1] is None) or \
                    (part[i] is not None and part[i] != part[i - 1] + 1):
                runs.append((i - run_start, part[run_start]))
                run_start = i
    last = struct.unpack_from('<Q', attribute, 0x18)[0]
    volume.write(number, replaced(r, at, with_runs(attribute, runs, 0, last, True)))


def main():
    image, names = sys.argv[1], sys.argv[2:]
    volume = Volume(open(image, 'rb').read())
    taken = []
    for name in names:
        if name == '$MFT':
            # Past the extension record, so the runs read first place it.
            taken.append(split_data(volume, 0, lambda x, last: (x + 1) * RECORD // volume.cluster + 2, taken))
            continue
        if name.startswith('split:'):
            number = volume.find(name[6:])
            # At the second compression unit, or halfway through a shorter file.
            taken.append(split_data(volume, number, lambda x, last: 16 if last >= 16 else (last + 1) // 2, taken))
            taken.append(number)
            continue
        if name.startswith('regroup:'):
            regroup(volume, volume.find(name[8:]), 0xA0, (11, 3))
            continue
        if name == '$Bitmap':
            taken.append(volume.move_out(6, {0x80}, taken))
            continue
        number = volume.find(name)
        is_folder = struct.unpack_from('<H', volume.record(number), 22)[0] & 2
        taken.append(volume.move_out(number, {0xA0} if is_folder else {0x80}, taken))
        taken.append(number)
    open(image, 'wb').write(volume.data)


if __name__ == '__main__':
    main()
