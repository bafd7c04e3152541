"""A small writer and parser of the class database format, for fixtures and for checking output.

Layout: b"qzcdb", mode byte, u32 string count + (u8 length, bytes) entries, u32 class count +
class records, u32 enum count + enum records, u32 bit-flags count + bit-flags records. All
little-endian. Name references are u32 0-based indexes, 0xFFFFFFFF for none.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field as dc_field

NO_NAME = 0xFFFFFFFF

# Type ids of the file, by field-type name.
TYPE_IDS = {
    name: i
    for i, name in enumerate(
        "Unknown U8 I8 U16 I16 U32 I32 U64 I64 F32 F64 Bool String WString Gid BitInt "
        "Vector3D PointFloat PointInt PointUInt Matrix3x3 SizeInt SizeFloat SizeUInt UUniqueID "
        "Color Enum BitFlags Class SerializeMap SerializePair TessikNameIndices RectFloat "
        "RectInt RectUInt".split()
    )
}
TYPE_NAMES = {i: name for name, i in TYPE_IDS.items()}

# Bytes of the type parameters and of a default, by type name (None: variable length).
PARAM_SIZE = {"BitInt": 1, "Enum": 4, "BitFlags": 4, "Class": 4, "SerializeMap": 8,
              "SerializePair": 8}
DEFAULT_SIZE = {
    "Unknown": 0, "U8": 1, "I8": 1, "U16": 2, "I16": 2, "U32": 4, "I32": 4, "U64": 8, "I64": 8,
    "F32": 4, "F64": 8, "Bool": 1, "String": None, "WString": None, "Gid": 8, "BitInt": 8,
    "Vector3D": 12, "PointFloat": 8, "PointInt": 8, "PointUInt": 8, "RectFloat": 16,
    "RectInt": 16, "RectUInt": 16, "Matrix3x3": 36, "SizeInt": 8, "SizeFloat": 8, "SizeUInt": 8,
    "UUniqueID": 16, "Color": 4, "Enum": 4, "BitFlags": 4, "Class": 0, "SerializeMap": 0,
    "SerializePair": 0, "TessikNameIndices": 0,
}
KINDS = ["U8", "I8", "U16", "I16", "U32", "I32"]


def u8(v): return struct.pack("<B", v)
def u16(v): return struct.pack("<H", v)
def u32(v): return struct.pack("<I", v & 0xFFFFFFFF)


def wstring_default(text: str) -> bytes:
    units = text.encode("utf-16-le")
    return u8(len(units) // 2) + units


def string_default(text: bytes | str) -> bytes:
    data = text.encode() if isinstance(text, str) else text
    return u8(len(data)) + data


@dataclass
class Field:
    name: object = None            # str (interned), int (raw reference) or None
    type: str = "U32"
    params: tuple = ()
    field_id: int = 0
    flags: int = 0
    server_only: int = 0
    container: int = 0
    storage: int = 0
    default: bytes | None = None   # encoded default; None writes has_default 0
    has_default: int = 1           # the byte written when a default is given
    type_id: int | None = None     # overrides the id from `type`


@dataclass
class Class:
    class_id: int
    name: object = None
    base_id: int = 0
    server_only: int = 0
    fields: list = dc_field(default_factory=list)


@dataclass
class Enum:
    enum_id: int
    name: object = None
    kind: int = 4
    value: int = 0
    options: list = dc_field(default_factory=list)  # (name, number)


@dataclass
class BitFlags:
    kind: int = 4
    value: int = 0
    options: list = dc_field(default_factory=list)


class Db:
    """Builds a database; names given as text are added to the string table in first-use order."""

    def __init__(self, mode: int = 0, strings=()):
        self.mode = mode
        self.strings: list[bytes] = []
        self.classes: list[Class] = []
        self.enums: list[Enum] = []
        self.bit_flags: list[BitFlags] = []
        for s in strings:
            self.strings.append(s.encode() if isinstance(s, str) else s)

    def ref(self, name) -> int:
        if name is None:
            return NO_NAME
        if isinstance(name, int):
            return name
        data = name.encode() if isinstance(name, str) else name
        if data not in self.strings:
            self.strings.append(data)
        return self.strings.index(data)

    def add(self, *records):
        for r in records:
            {Class: self.classes, Enum: self.enums, BitFlags: self.bit_flags}[type(r)].append(r)
        return self

    def field_bytes(self, f: Field) -> bytes:
        type_id = TYPE_IDS[f.type] if f.type_id is None else f.type_id
        out = u32(f.field_id) + u32(self.ref(f.name)) + u32(f.flags) + u8(f.server_only) + u8(type_id)
        size = PARAM_SIZE.get(f.type, 0)
        if size == 1:
            out += u8(f.params[0])
        elif size:
            out += b"".join(u32(p) for p in f.params)
        out += u8(f.container) + u8(f.storage)
        if f.default is None:
            return out + u8(0)
        return out + u8(f.has_default) + f.default

    def options_bytes(self, options) -> bytes:
        return u16(len(options)) + b"".join(u32(self.ref(n)) + u32(v) for n, v in options)

    def __bytes__(self) -> bytes:
        # References are resolved before the string table is written out.
        classes = b"".join(
            u32(c.class_id) + u32(self.ref(c.name)) + u32(c.base_id) + u8(c.server_only)
            + u8(len(c.fields)) + b"".join(self.field_bytes(f) for f in c.fields)
            for c in self.classes)
        enums = b"".join(
            u32(e.enum_id) + u32(self.ref(e.name)) + u8(e.kind) + u32(e.value)
            + self.options_bytes(e.options) for e in self.enums)
        bit_flags = b"".join(
            u8(b.kind) + u32(b.value) + self.options_bytes(b.options) for b in self.bit_flags)
        strings = b"".join(u8(len(s)) + s for s in self.strings)
        return (b"qzcdb" + u8(self.mode) + u32(len(self.strings)) + strings
                + u32(len(self.classes)) + classes + u32(len(self.enums)) + enums
                + u32(len(self.bit_flags)) + bit_flags)

    def write(self, path) -> str:
        with open(path, "wb") as f:
            f.write(bytes(self))
        return str(path)


class _Cursor:
    def __init__(self, data: bytes):
        self.data, self.pos = data, 0

    def take(self, n: int) -> bytes:
        if self.pos + n > len(self.data):
            raise ValueError(f"short data at {self.pos}")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def num(self, fmt: str) -> int:
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]


def parse(data: bytes) -> dict:
    """Reads a database into plain data with names resolved, classes and enums keyed by id."""
    c = _Cursor(data)
    assert c.take(5) == b"qzcdb"
    mode = c.num("B")
    strings = [c.take(c.num("B")) for _ in range(c.num("I"))]

    def name():
        ref = c.num("I")
        if ref == NO_NAME:
            return None
        return strings[ref] if ref < len(strings) else ("ref", ref)

    def options():
        return [(name(), c.num("I")) for _ in range(c.num("H"))]

    classes = {}
    for _ in range(c.num("I")):
        class_id, cname, base, server_only, count = c.num("I"), name(), c.num("I"), c.num("B"), c.num("B")
        fields = []
        for _ in range(count):
            fid, fname, flags, fso, type_id = c.num("I"), name(), c.num("I"), c.num("B"), c.num("B")
            tname = TYPE_NAMES[type_id]
            psize = PARAM_SIZE.get(tname, 0)
            params = (c.num("B"),) if psize == 1 else tuple(c.num("I") for _ in range(psize // 4))
            container, storage, has_default = c.num("B"), c.num("B"), c.num("B")
            default = None
            if has_default:
                size = DEFAULT_SIZE[tname]
                if size is None:
                    n = c.num("B")
                    default = c.take(n * (2 if tname == "WString" else 1))
                else:
                    default = c.take(size)
            fields.append(dict(field_id=fid, name=fname, flags=flags, server_only=fso,
                               type=tname, params=params, container=container,
                               storage=storage, default=default))
        classes[class_id] = dict(name=cname, base_id=base, server_only=server_only, fields=fields)
    enums = {}
    for _ in range(c.num("I")):
        enum_id, ename, kind, value = c.num("I"), name(), c.num("B"), c.num("I")
        enums[enum_id] = dict(name=ename, kind=kind, value=value, options=options())
    bit_flags = []
    for _ in range(c.num("I")):
        kind, value = c.num("B"), c.num("I")
        bit_flags.append(dict(kind=kind, value=value, options=options()))
    assert c.pos == len(data), "bytes after the last record"
    return dict(mode=mode, strings=strings, classes=classes, enums=enums, bit_flags=bit_flags)


def parse_file(path) -> dict:
    with open(path, "rb") as f:
        return parse(f.read())
