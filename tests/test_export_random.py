"""Random objects of every field type, exported both ways and read back, value by value."""

import json
import math
import random
import struct
import xml.etree.ElementTree as ET

import pytest

import qzclass
from export_helpers import (LIST, STATIC, BitFlags, Enum, Float, Int, Str, cls, class_id, field,
                            tables)  # noqa: F401
from floatref import f32

INTEGERS = {"U8": (0, 2**8 - 1), "I8": (-2**7, 2**7 - 1), "U16": (0, 2**16 - 1),
            "I16": (-2**15, 2**15 - 1), "U32": (0, 2**32 - 1), "I32": (-2**31, 2**31 - 1),
            "U64": (0, 2**64 - 1), "I64": (-2**63, 2**63 - 1), "Gid": (0, 2**64 - 1),
            "BitInt": (0, 2**64 - 1)}
STRUCTS = {"Vector3D": "x y z", "PointFloat": "x y", "PointInt": "x y", "PointUInt": "x y",
           "RectFloat": "left top right bottom", "RectInt": "left top right bottom",
           "RectUInt": "left top right bottom", "SizeInt": "x y", "SizeFloat": "x y",
           "SizeUInt": "x y", "Color": "r g b a",
           "Matrix3x3": "x1 y1 z1 x2 y2 z2 x3 y3 z3"}
# Types whose attributes neither export reads.
SKIPPED = ["Unknown", "SerializeMap", "SerializePair", "TessikNameIndices"]
TYPES = [*INTEGERS, "F32", "F64", "Bool", "String", "WString", *STRUCTS, "UUniqueID", "Enum",
         "BitFlags", "Class", *SKIPPED]

ENUM_ID = 4242
ENUM_OPTIONS = [("Zero", 0), ("One", 1), ("Two", 2), ("AlsoOne", 1), ("Big", 1000)]
FLAG_OPTIONS = [("A", 1), ("B", 2), ("AB", 3), ("C", 8)]
# Text that XML keeps as it is: no carriage returns, no control characters.
ALPHABET = "abcXYZ019 _-<>&\"'\t\n\u00e9\u4e2d\U0001f600"


class Values:
    """Random values of each field type, as a Python caller might store them."""

    def __init__(self, rng, table):
        self.rng, self.table = rng, table

    def integer(self, type):
        low, high = INTEGERS[type]
        v = self.rng.choice([low, high, 0, self.rng.randint(low, high)])
        return Int(v) if self.rng.random() < 0.2 else v

    def floating(self, single):
        r = self.rng
        v = r.choice([0.1, -0.0, 1.5, math.nan, math.inf, -math.inf, 1e39, 3.4e38, 1e-40,
                      r.uniform(-1e9, 1e9), r.uniform(-1, 1) * 10.0 ** r.randint(-30, 30),
                      struct.unpack("<d", r.randbytes(8))[0]])
        if single and r.random() < 0.3:
            v = f32(v)
        return Float(v) if r.random() < 0.2 else v

    def text(self):
        s = "".join(self.rng.choice(ALPHABET) for _ in range(self.rng.randint(0, 8)))
        return Str(s) if self.rng.random() < 0.2 else s

    def of(self, type, depth):
        r = self.rng
        if type in INTEGERS:
            return self.integer(type)
        if type in ("F32", "F64"):
            return self.floating(type == "F32")
        if type == "Bool":
            return r.random() < 0.5
        if type == "WString":
            return self.text()
        if type == "String":
            return self.text() if r.random() < 0.7 else r.randbytes(r.randint(0, 4))
        if type in STRUCTS:
            return self.value_struct(type)
        if type == "UUniqueID":
            return qzclass.UUniqueID(r.randbytes(16))
        if type == "Enum":
            return r.choice([r.randint(0, 3), 1000, 7, r.choice(ENUM_OPTIONS)[0], "Unlisted"])
        if type == "BitFlags":
            return r.choice([r.randint(0, 15), r.choice(FLAG_OPTIONS)[0], "A|C"])
        if type == "Class":
            return None if depth > 2 or r.random() < 0.3 else random_object(self, depth + 1)
        return None

    def value_struct(self, type):
        names = STRUCTS[type].split()
        cls_ = getattr(qzclass, type)
        if type == "Matrix3x3":
            return cls_([[self.floating(True) for _ in range(3)] for _ in range(3)])
        if type == "Color":
            return cls_(*(self.rng.randint(0, 255) for _ in names))
        if type.endswith("UInt"):
            return cls_(*(self.rng.randint(0, 2**32 - 1) for _ in names))
        if type.endswith("Int"):
            return cls_(*(self.rng.randint(-2**31, 2**31 - 1) for _ in names))
        return cls_(*(self.floating(True) for _ in names))


FIELDS = [(f"f{i}", type, container, 1 if i % 5 else 0)
          for i, (type, container) in enumerate((t, c) for t in TYPES for c in (STATIC, LIST))]


def random_object(values, depth=1):
    obj = values.table.create_class("R")
    for name, type, container, _ in FIELDS:
        if type in SKIPPED and values.rng.random() < 0.5:
            if hasattr(obj, name):
                delattr(obj, name)  # never read
            continue
        if container == STATIC:
            value = values.of(type, depth)
        else:
            value = [values.of(type, depth) for _ in range(values.rng.randint(0, 3))]
            if type not in ("String", "Enum", "BitFlags", "Class") and values.rng.random() < 0.3:
                value = tuple(value)
        setattr(obj, name, value)
    return obj


def single(v):
    x = f32(v)
    return x if math.isfinite(x) else None


def json_value(type, v, in_list):
    if type in INTEGERS or type in ("Bool", "WString", "Enum", "BitFlags"):
        return v
    if type == "F32":
        return single(v)
    if type == "F64":
        return v if math.isfinite(v) else None
    if type == "String":
        return list(v) if isinstance(v, bytes) else v
    if type in STRUCTS:
        names = STRUCTS[type].split()
        keys = ["w", "h"] if type.startswith("Size") and in_list else names
        parts = [getattr(v, n) for n in names]
        return {k: single(p) if isinstance(p, float) else p for k, p in zip(keys, parts)}
    if type == "UUniqueID":
        return json.loads(repr(v))["inner"]
    if type == "Class":
        return None if v is None else json_object(v)
    return None


def json_object(obj):
    out = {"__class__": "R"}
    for name, type, container, _ in FIELDS:
        value = getattr(obj, name, None)
        if type in SKIPPED:
            out[name] = None
        elif container == STATIC:
            out[name] = json_value(type, value, False)
        else:
            # A class list of plain storage leaves out what is not an object.
            out[name] = [json_value(type, v, True) for v in value
                         if not (type == "Class" and v is None)]
    return out


def same_float(text, v, single):
    got, want = (f32(float(text)), f32(v)) if single else (float(text), float(v))
    if math.isnan(want):
        return math.isnan(got)
    return got == want and math.copysign(1, got) == math.copysign(1, want)


def option_text(type, v):
    if isinstance(v, str):
        return v
    if type == "Enum":
        return next((n for n, number in ENUM_OPTIONS if number == v), None)
    return "|".join(n for n, bits in FLAG_OPTIONS if v & ~bits == 0)


def check_xml(elements, type, values):
    """Whether the elements of one field stand for its values, in order."""
    if type == "String":
        values = [v for v in values if not isinstance(v, bytes)]
    if type in ("Enum", "BitFlags"):
        values = [v for v in values if option_text(type, v) is not None]
    if type == "Class":
        values = [v for v in values if v is not None]
    if len(elements) != len(values):
        return False
    for e, v in zip(elements, values):
        text = e.text or ""
        if type in ("String", "WString"):
            ok = text == v
        elif type in ("Enum", "BitFlags"):
            ok = text == option_text(type, v)
        elif type == "Class":
            ok = len(e) == 1 and check_xml_object(e[0], v)
        elif type == "Bool":
            ok = text == ("1" if v else "0")
        elif type == "Gid":
            ok = text == f"GID:{v}"
        elif type in INTEGERS:
            ok = text == str(v)
        elif type in ("F32", "F64"):
            ok = same_float(text, v, type == "F32")
        elif type == "Color":
            ok = text == "%02X%02X%02X%02X" % (v.a, v.r, v.g, v.b)
        else:
            parts = [getattr(v, n) for n in STRUCTS[type].split()]
            texts = text.split(",")
            ok = len(texts) == len(parts) and all(
                same_float(t, p, True) if isinstance(p, float) else t == str(p)
                for t, p in zip(texts, parts))
        if not ok:
            return False
    return True


def check_xml_object(element, obj):
    assert element.tag == "Class" and element.get("Name") == "R"
    children = list(element)
    for name, type, container, saved in FIELDS:
        mine = [e for e in children if e.tag == name]
        if not saved or type in SKIPPED or type == "UUniqueID":
            assert mine == [], name
            continue
        value = getattr(obj, name, None)
        assert check_xml(mine, type, [value] if container == STATIC else list(value)), name
    return True


@pytest.mark.parametrize("seed", range(4))
def test_random_objects_read_back_value_by_value(tables, seed):
    table = tables(cls("R", *(field(n, t, *((class_id("R"),) if t == "Class" else
                                             (ENUM_ID,) if t == "Enum" else ()),
                                    container=c, flags=s) for n, t, c, s in FIELDS)),
                   Enum(enum_id=ENUM_ID, name="E", kind=5, options=ENUM_OPTIONS),
                   BitFlags(kind=4, options=FLAG_OPTIONS))
    values = Values(random.Random(seed), table)
    for _ in range(15):
        obj = random_object(values)
        assert json.loads(obj.to_json()) == json_object(obj)
        root = ET.fromstring(obj.to_xml())
        assert root.tag == "Objects" and len(root) == 1
        check_xml_object(root[0], obj)
