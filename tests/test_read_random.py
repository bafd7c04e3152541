"""Random definitions and objects of every field type and container, written by the test writer
and read back: every attribute holds what was written, or the field's starting value."""

import random
import struct

import pytest

import qzclass
from cdb_writer import BitFlags, Class, Db, Enum, Field
from object_fixtures import LIST, PLAIN, POINTER, SHARED, STATIC, VECTOR, plain, reading  # noqa: F401
from object_writer import COMPACT, COMPRESSED, NAMES, Bits, Writer, bind_file

NUMBERS = {"U8": (0, 2**8), "I8": (-2**7, 2**7), "U16": (0, 2**16), "I16": (-2**15, 2**15),
           "U32": (0, 2**32), "I32": (-2**31, 2**31), "U64": (0, 2**64), "I64": (-2**63, 2**63),
           "Gid": (0, 2**64)}
STRUCTS = {"Vector3D": ("f", 3), "PointFloat": ("f", 2), "PointInt": ("i", 2),
           "PointUInt": ("I", 2), "RectFloat": ("f", 4), "RectInt": ("i", 4), "RectUInt": ("I", 4),
           "SizeInt": ("i", 2), "SizeFloat": ("f", 2), "SizeUInt": ("I", 2), "Color": ("B", 4)}
SKIPPED = ["SerializeMap", "SerializePair", "TessikNameIndices"]
TYPES = (list(NUMBERS) + list(STRUCTS) + SKIPPED
         + ["F32", "F64", "Bool", "String", "WString", "BitInt", "Matrix3x3", "UUniqueID",
            "Enum", "BitFlags", "Class"])
KIND_BITS = [(8, False), (8, True), (16, False), (16, True), (32, False), (32, True)]


def as_kind(kind: int, number: int) -> int:
    bits, signed = KIND_BITS[kind]
    v = number & ((1 << bits) - 1)
    return v - (1 << bits) if signed and v >> (bits - 1) else v


def f32(v: float) -> float:
    return struct.unpack("<f", struct.pack("<f", v))[0]


def uuid_text(data: bytes) -> str:
    h = data.hex()
    return f'{{"inner":"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"}}'


class Options:
    """An enum or bit-flags definition: its kind, starting number and options."""

    def __init__(self, rng, tag):
        self.kind = rng.randrange(6)
        numbers = rng.sample(range(0, 200), rng.randint(0, 5))
        self.options = [(f"{tag}_{n}", as_kind(self.kind, n - 100)) for n in numbers]
        self.start = rng.choice([n for _, n in self.options] or [0])

    def value(self, number: int):
        v = as_kind(self.kind, number)
        return next((name for name, n in self.options if as_kind(self.kind, n) == v), v)


class Schema:
    def __init__(self, rng):
        self.rng = rng
        self.enums = {1000 + i: Options(rng, f"E{i}") for i in range(2)}
        self.bit_flags = [Options(rng, f"B{i}") for i in range(2)]
        self.classes = {}
        for c in range(rng.randint(2, 5)):
            fields, ids = [], rng.sample(range(100, 10**6), 12)
            for i in range(rng.randint(0, 12)):
                type_ = rng.choice(TYPES)
                params = {"BitInt": (rng.randint(1, 64),),
                          "Enum": (rng.choice([*self.enums, 404]),),
                          "BitFlags": (rng.choice([0, 1, 2]),),
                          "Class": (rng.choice([2000 + k for k in range(5)]),),
                          "SerializeMap": (1, 2), "SerializePair": (3, 4)}.get(type_, ())
                fields.append(dict(name=f"f{i}_{type_}", type=type_, params=params, id=ids[i],
                                   container=rng.choice([STATIC, STATIC, VECTOR, LIST]),
                                   storage=rng.choice([PLAIN, POINTER, SHARED])))
            self.classes[2000 + c] = fields

    def db(self) -> Db:
        db = Db()
        for class_id, fields in self.classes.items():
            db.add(Class(class_id, f"class C{class_id}", fields=[
                Field(f["name"], f["type"], f["params"], f["id"], container=f["container"],
                      storage=f["storage"]) for f in fields]))
        for enum_id, e in self.enums.items():
            db.add(Enum(enum_id, f"enum E{enum_id}", kind=e.kind, value=e.start & 0xFFFFFFFF,
                        options=[(n, v & 0xFFFFFFFF) for n, v in e.options]))
        for b in self.bit_flags:
            db.add(BitFlags(kind=b.kind, value=b.start & 0xFFFFFFFF,
                            options=[(n, v & 0xFFFFFFFF) for n, v in b.options]))
        return db

    def definition(self, f):
        if f["type"] == "Enum":
            return self.enums.get(f["params"][0])
        if f["type"] == "BitFlags":
            return self.bit_flags[f["params"][0]] if f["params"][0] < 2 else None
        return None


class Maker:
    """Writes random objects and keeps what reading them must give."""

    def __init__(self, schema: Schema, flags: int):
        self.s, self.rng, self.w, self.names = schema, schema.rng, Writer(flags), flags & NAMES

    def item(self, f, depth):
        """(value to write, value to expect) for one item of field `f`."""
        rng, t = self.rng, f["type"]
        if t in NUMBERS:
            v = rng.randrange(*NUMBERS[t])
            return v, v
        if t == "F32":
            v = rng.uniform(-1e6, 1e6)
            return v, f32(v)
        if t == "F64":
            v = rng.uniform(-1e300, 1e300)
            return v, v
        if t == "Bool":
            v = rng.random() < 0.5
            return v, v
        if t == "BitInt":
            v = rng.randrange(2 ** f["params"][0])
            return v, v
        if t == "String":
            v = "".join(rng.choice("abc XYZ\u00e9\u4e2d") for _ in range(rng.randint(0, 20)))
            data = v.encode()
            return data, v if v.isascii() else data
        if t == "WString":
            v = "".join(rng.choice("ab\u00e9\U0001F600\uffff") for _ in range(rng.randint(0, 10)))
            return v, v
        if t in STRUCTS:
            fmt, n = STRUCTS[t]
            v = tuple(rng.randrange(256) if fmt == "B" else rng.randint(-1000, 1000) if fmt == "i"
                      else rng.randrange(2**32) if fmt == "I" else f32(rng.uniform(-9, 9))
                      for _ in range(n))
            return v, plain(getattr(qzclass, t)(*v))
        if t == "Matrix3x3":
            v = tuple(f32(rng.uniform(-9, 9)) for _ in range(9))
            return v, plain(qzclass.Matrix3x3([list(v[0:3]), list(v[3:6]), list(v[6:9])]))
        if t == "UUniqueID":
            v = bytes(rng.randrange(256) for _ in range(16))
            return v, ("UUniqueID", uuid_text(v))
        if t in ("Enum", "BitFlags"):
            return self.enumerated(f)
        if t == "Class":
            return self.nested(f, depth)
        raise AssertionError(t)

    def enumerated(self, f):
        d = self.s.definition(f)
        if self.names:
            # Own option names, names of other definitions' options, and a name nowhere.
            own = [n for n, _ in d.options] if d else []
            every = [n for e in [*self.s.enums.values(), *self.s.bit_flags] for n, _ in e.options]
            name = self.rng.choice(own * 3 + every + ["nowhere"])
            if name not in own:
                return name, name
            return name, d.value(dict(d.options)[name])
        number = self.rng.randrange(2**32)
        if d is None:
            return number, as_kind(5, number)
        if d.options and self.rng.random() < 0.7:
            number = self.rng.choice(d.options)[1] & 0xFFFFFFFF
        return number, d.value(number)

    def nested(self, f, depth):
        class_id = f["params"][0]
        if class_id not in self.s.classes or depth > 3 or self.rng.random() < 0.2:
            record = Bits().put(0, 32)
            if f["storage"] != PLAIN:
                return record, None
            if class_id not in self.s.classes:
                return record, ("UnknownClass", class_id, b"")
            return record, self.starting(class_id)
        return self.obj(class_id, depth + 1)

    def starting(self, class_id):
        return {**{f["name"]: self.start(f) for f in self.s.classes[class_id]},
                "__unknownfields__": {}}

    def start(self, f):
        t = f["type"]
        if f["container"] != STATIC:
            return []
        if t in NUMBERS or t == "BitInt":
            return 0
        if t in ("F32", "F64"):
            return 0.0
        if t == "Bool":
            return False
        if t in ("String", "WString"):
            return ""
        if t in STRUCTS:
            return plain(getattr(qzclass, t)(*[0] * STRUCTS[t][1]))
        if t == "Matrix3x3":
            return plain(qzclass.Matrix3x3([[0] * 3] * 3))
        if t == "UUniqueID":
            return ("UUniqueID", uuid_text(bytes(16)))
        if t in ("Enum", "BitFlags"):
            d = self.s.definition(f)
            return d.value(d.start) if d else 0
        return None

    def obj(self, class_id, depth=0):
        w, fields = self.w, self.s.classes[class_id]
        expected = self.starting(class_id)
        records = []
        for f in self.rng.sample(fields, len(fields)):
            if self.rng.random() < 0.2:
                continue
            t = (f["type"],) + f["params"]
            if f["type"] in SKIPPED:
                data = Bits().put_bytes(bytes(self.rng.randrange(256) for _ in range(5)))
                records.append(w.record(f["id"], data))
                continue
            if f["container"] == STATIC:
                written, value = self.item(f, depth)
                records.append(w.field(f["id"], t, written))
                expected[f["name"]] = value
            else:
                pairs = [self.item(f, depth) for _ in range(self.rng.randint(0, 4))]
                records.append(w.list_field(f["id"], t, [p[0] for p in pairs]))
                expected[f["name"]] = expected[f["name"]] + [p[1] for p in pairs]
        if self.rng.random() < 0.3:
            data = bytes(self.rng.randrange(256) for _ in range(self.rng.randint(0, 6)))
            records.insert(self.rng.randint(0, len(records)), w.record(7, Bits(data)))
            expected["__unknownfields__"] = {7: data}
        return w.obj(class_id, *records), expected


@pytest.mark.parametrize("compressed", [False, True], ids=["plain", "compressed"])
@pytest.mark.parametrize("flags", [0, COMPACT, NAMES, COMPACT | NAMES],
                         ids=["fixed", "compact", "names", "compact-names"])
def test_random_objects_read_back(reading, flags, compressed):
    rng = random.Random(f"objects-{flags}-{compressed}")
    for _ in range(4):
        schema = Schema(rng)
        r = reading(schema.db())
        maker = Maker(schema, flags)
        for _ in range(10):
            record, expected = maker.obj(rng.choice(list(schema.classes)))
            data = bind_file(record, flags | (COMPRESSED if compressed else 0))
            assert plain(r.file(data)) == expected
