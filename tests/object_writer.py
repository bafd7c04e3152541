"""A small writer of object records and "BINd" object files, for fixtures and benchmarks.

The bit stream is little-endian and least significant bit first: a value of w bits takes the
next w bits, its lowest bit first. An object record is u32 class hash, u32 object bit length
(its own 32 bits and the field records), then field records. A field record is u32 record bit
length (its own 32 bits, the field hash and the data), u32 field hash, for list fields a count,
the items, then padding to a byte boundary. String lengths take 16 bits and list counts 32 bits,
or with compact lengths a flag bit and then 7 or 31 bits. Enums and bit flags take 32 bits, or
with enum names a length-prefixed option name.

File: b"BINd", u32 flags (0x2 compact lengths, 0x4 enum names, 0x8 compressed payload); with
0x8 a marker byte, and when it is not 0 an i32 inflated size and a zlib stream of the record.
"""

from __future__ import annotations

import struct
import zlib

COMPACT = 0x2
NAMES = 0x4
COMPRESSED = 0x8
MAGIC = b"BINd"

# Each value-struct type: the struct format of one component and the component count.
VALUE_STRUCTS = {
    "Vector3D": ("f", 3), "PointFloat": ("f", 2), "PointInt": ("i", 2), "PointUInt": ("I", 2),
    "RectFloat": ("f", 4), "RectInt": ("i", 4), "RectUInt": ("I", 4), "Matrix3x3": ("f", 9),
    "SizeInt": ("i", 2), "SizeFloat": ("f", 2), "SizeUInt": ("I", 2), "Color": ("B", 4),
}
INT_WIDTHS = {"U8": 8, "I8": 8, "U16": 16, "I16": 16, "U32": 32, "I32": 32, "U64": 64,
              "I64": 64, "Gid": 64}


class Bits:
    """A growing bit string."""

    def __init__(self, data: bytes = b""):
        self.buf = bytearray(data)
        self.acc = 0   # pending bits, fewer than 8
        self.n = 0

    def __len__(self) -> int:
        return len(self.buf) * 8 + self.n

    def put(self, value: int, width: int) -> "Bits":
        value &= (1 << width) - 1
        self.acc |= value << self.n
        self.n += width
        if self.n >= 8:
            whole = self.n // 8
            self.buf += (self.acc & ((1 << (whole * 8)) - 1)).to_bytes(whole, "little")
            self.acc >>= whole * 8
            self.n -= whole * 8
        return self

    def put_bytes(self, data: bytes) -> "Bits":
        if self.n == 0:
            self.buf += data
        else:
            for b in data:
                self.put(b, 8)
        return self

    def extend(self, other: "Bits") -> "Bits":
        self.put_bytes(bytes(other.buf))
        if other.n:
            self.put(other.acc, other.n)
        return self

    def align(self) -> "Bits":
        if self.n:
            self.buf.append(self.acc)
            self.acc = self.n = 0
        return self

    def __bytes__(self) -> bytes:
        return bytes(self.buf) + (bytes([self.acc]) if self.n else b"")


class Writer:
    """Writes records with one flags word: `compact` lengths and counts, enum `names`."""

    def __init__(self, flags: int = 0):
        self.compact = bool(flags & COMPACT)
        self.names = bool(flags & NAMES)

    # Lengths and counts.
    def compact_number(self, bits: Bits, value: int) -> None:
        if value < 128:
            bits.put(0, 1).put(value, 7)
        else:
            bits.put(1, 1).put(value, 31)

    def length(self, bits: Bits, value: int) -> None:
        self.compact_number(bits, value) if self.compact else bits.put(value, 16)

    def count(self, bits: Bits, value: int) -> None:
        self.compact_number(bits, value) if self.compact else bits.put(value, 32)

    def name(self, bits: Bits, text) -> None:
        data = text.encode() if isinstance(text, str) else text
        self.length(bits, len(data))
        bits.put_bytes(data)

    def item(self, bits: Bits, type_, value) -> None:
        """One value of `type_`: a type name, or ("BitInt", n), ("Enum", id), ("BitFlags", i),
        ("Class", id). Enums take an int, or a name under enum names; class items take the
        Bits of a nested record (`obj`, `no_object`)."""
        name = type_[0] if isinstance(type_, tuple) else type_
        if name in INT_WIDTHS:
            bits.put(value, INT_WIDTHS[name])
        elif name == "F32":
            bits.put(struct.unpack("<I", struct.pack("<f", value))[0], 32)
        elif name == "F64":
            bits.put(struct.unpack("<Q", struct.pack("<d", value))[0], 64)
        elif name == "Bool":
            bits.put(1 if value else 0, 1)
        elif name == "BitInt":
            bits.put(value, type_[1])
        elif name == "String":
            self.name(bits, value)
        elif name == "WString":
            units = value.encode("utf-16-le") if isinstance(value, str) else value
            self.length(bits, len(units) // 2)
            bits.put_bytes(units)
        elif name in VALUE_STRUCTS:
            fmt, n = VALUE_STRUCTS[name]
            bits.put_bytes(struct.pack("<" + fmt * n, *value))
        elif name == "UUniqueID":
            bits.put_bytes(bytes(value))
        elif name in ("Enum", "BitFlags"):
            if self.names:
                self.name(bits, value)
            else:
                bits.put(value, 32)
        elif name == "Class":
            bits.extend(value)
        else:
            raise ValueError(f"no item encoding for {type_!r}")

    # Records.
    def record(self, field_hash: int, data: Bits, size: int | None = None) -> Bits:
        """A field record around `data`; `size` overrides the record bit length."""
        out = Bits().put(64 + len(data) if size is None else size, 32).put(field_hash, 32)
        return out.extend(data).align()

    def field(self, field_hash: int, type_, value, size: int | None = None) -> Bits:
        """The record of a static field holding one value."""
        data = Bits()
        self.item(data, type_, value)
        return self.record(field_hash, data, size)

    def list_field(self, field_hash: int, type_, values, count: int | None = None,
                   size: int | None = None) -> Bits:
        """The record of a list field; `count` overrides the stored count."""
        data = Bits()
        self.count(data, len(values) if count is None else count)
        for v in values:
            self.item(data, type_, v)
        return self.record(field_hash, data, size)

    def obj(self, class_hash: int, *records: Bits, length: int | None = None) -> Bits:
        """An object record; `length` overrides the object bit length."""
        body = Bits()
        for r in records:
            body.extend(r)
        out = Bits().put(class_hash, 32).put(32 + len(body) if length is None else length, 32)
        return out.extend(body)


def no_object() -> Bits:
    """The record of an absent object: class hash 0."""
    return Bits().put(0, 32)


def bind_file(record, flags: int = 0, marker: int = 1, size: int | None = None,
              stream: bytes | None = None) -> bytes:
    """A "BINd" file holding `record` (Bits or bytes). With the compressed flag and a marker
    that is not 0 the record is zlib-compressed; `size` overrides the declared inflated size
    and `stream` the zlib stream."""
    data = bytes(record)
    head = MAGIC + struct.pack("<I", flags)
    if not flags & COMPRESSED:
        return head + data
    if marker == 0:
        return head + b"\x00" + data
    payload = zlib.compress(data) if stream is None else stream
    return head + struct.pack("<Bi", marker, len(data) if size is None else size) + payload
