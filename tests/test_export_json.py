"""PyQZDynamicClass.to_json: members, rendering by field type, warnings, stops and nesting."""

import json
import random
import struct

import pytest

import qzclass
from export_helpers import (LIST, MISSING, POINTER, SHARED, STATIC, VECTOR, Enum, Float, Int, Str,
                            cls, class_id, field, tables)  # noqa: F401

WARN = "WARNING"
NAN, INF = float("nan"), float("inf")


def pretty(tree) -> str:
    # The standard library's indented layout is the one the export writes.
    return json.dumps(tree, indent=2, ensure_ascii=False)


def export(obj, records):
    text = obj.to_json()
    return text, [(level, text) for level, text in records("qzclass.json")]


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Floaty:
    def __float__(self):
        return 2.5


def test_layout_of_a_class_and_its_members(tables):
    empty = tables.object()
    assert empty.to_json() == '{\n  "__class__": "X"\n}'
    obj = tables.object(field("a", "U8"), field("b", "I32", container=VECTOR),
                        field("c", "String", container=LIST), field("d", "Vector3D"),
                        values={"a": 5, "b": [1, -2], "c": [], "d": qzclass.Vector3D(1, 2, 3)})
    assert obj.to_json() == (
        '{\n  "__class__": "X",\n  "a": 5,\n  "b": [\n    1,\n    -2\n  ],\n  "c": [],\n'
        '  "d": {\n    "x": 1.0,\n    "y": 2.0,\n    "z": 3.0\n  }\n}')


U64_MAX = 2**64 - 1

SCALARS = [
    ("U8", 255, 255), ("U8", True, 1), ("U8", Index(7), 7), ("I8", -128, -128),
    ("U16", Int(65535), 65535), ("I16", -32768, -32768), ("U32", 2**32 - 1, 2**32 - 1),
    ("I32", -2**31, -2**31), ("U64", U64_MAX, U64_MAX), ("I64", -2**63, -2**63),
    ("Gid", U64_MAX, U64_MAX), ("BitInt", U64_MAX, U64_MAX),
    ("F32", 0.1, 0.10000000149011612), ("F32", 1.5, 1.5), ("F32", 1e300, None),
    ("F32", NAN, None), ("F32", Float(0.5), 0.5), ("F32", 3, 3.0), ("F64", 0.1, 0.1),
    ("F64", -INF, None), ("F64", Floaty(), 2.5), ("F64", -0.0, -0.0),
    ("Bool", True, True), ("Bool", False, False),
    ("WString", "é\n\"", "é\n\""), ("WString", Str("s"), "s"), ("WString", "", ""),
    ("Vector3D", qzclass.Vector3D(1, 2.5, 0.1), {"x": 1.0, "y": 2.5, "z": 0.10000000149011612}),
    ("PointFloat", qzclass.PointFloat(NAN, -INF), {"x": None, "y": None}),
    ("PointInt", qzclass.PointInt(-1, 2), {"x": -1, "y": 2}),
    ("PointUInt", qzclass.PointUInt(2**32 - 1, 0), {"x": 2**32 - 1, "y": 0}),
    ("RectFloat", qzclass.RectFloat(1, 2, 3, 4.5),
     {"left": 1.0, "top": 2.0, "right": 3.0, "bottom": 4.5}),
    ("RectInt", qzclass.RectInt(-1, 0, 10, 20), {"left": -1, "top": 0, "right": 10, "bottom": 20}),
    ("RectUInt", qzclass.RectUInt(1, 2, 3, 4), {"left": 1, "top": 2, "right": 3, "bottom": 4}),
    ("Matrix3x3", qzclass.Matrix3x3([[1, 2, 3], [4, 5, 6], [7, 8, 9]]),
     dict(zip("x1 y1 z1 x2 y2 z2 x3 y3 z3".split(), map(float, range(1, 10))))),
    ("SizeInt", qzclass.SizeInt(3, -4), {"x": 3, "y": -4}),
    ("SizeFloat", qzclass.SizeFloat(0.5, 1), {"x": 0.5, "y": 1.0}),
    ("SizeUInt", qzclass.SizeUInt(3, 4), {"x": 3, "y": 4}),
    ("Color", qzclass.Color(1, 2, 3, 4), {"r": 1, "g": 2, "b": 3, "a": 4}),
    ("UUniqueID", qzclass.UUniqueID(range(16)), "03020100-0504-0706-0809-0a0b0c0d0e0f"),
    ("String", "a\u00e9", "a\u00e9"), ("String", Str("s"), "s"),
    ("String", b"\xff\x00", [255, 0]), ("String", (1, 2), [1, 2]), ("String", b"", []),
    ("Enum", "Opt", "Opt"), ("Enum", 3, 3), ("Enum", True, 1), ("Enum", -2**63, -2**63),
    ("Enum", Str("s"), "s"), ("BitFlags", "A", "A"), ("BitFlags", Index(6), 6),
    ("Class", None, None),
]


@pytest.mark.parametrize("type, value, expected", SCALARS, ids=lambda v: repr(v)[:30])
def test_scalar_fields(tables, records, type, value, expected):
    obj = tables.object(field("f", type), values={"f": value})
    assert export(obj, records) == (pretty({"__class__": "X", "f": expected}), [])


LISTS = [
    ("U8", b"\x01\x02", [1, 2]), ("U8", (1, 2), [1, 2]), ("U8", range(3), [0, 1, 2]),
    ("U8", [], []), ("I16", [-1, Int(2)], [-1, 2]), ("U64", [U64_MAX], [U64_MAX]),
    ("Gid", (0, U64_MAX), [0, U64_MAX]), ("F32", [0.1, NAN, 1e39], [0.10000000149011612, None, None]),
    ("F64", (0.1, INF), [0.1, None]), ("Bool", [True, False], [True, False]),
    ("WString", ("a", "b"), ["a", "b"]),
    ("SizeInt", [qzclass.SizeInt(3, 4)], [{"w": 3, "h": 4}]),
    ("SizeFloat", (qzclass.SizeFloat(1, NAN),), [{"w": 1.0, "h": None}]),
    ("SizeUInt", [qzclass.SizeUInt(3, 4)], [{"w": 3, "h": 4}]),
    ("PointInt", [qzclass.PointInt(3, 4)], [{"x": 3, "y": 4}]),
    ("Color", [qzclass.Color(9, 8, 7, 6)], [{"r": 9, "g": 8, "b": 7, "a": 6}]),
    ("UUniqueID", [qzclass.UUniqueID(range(16))], ["03020100-0504-0706-0809-0a0b0c0d0e0f"]),
    ("String", ["a", "b"], ["a", "b"]), ("String", ("a", Str("b")), ["a", "b"]),
    ("String", [b"\x01", (2, 3)], [[1], [2, 3]]), ("String", (), []),
    ("Enum", [1, "Opt", True], [1, "Opt", 1]), ("BitFlags", [], []),
    ("Class", [], []),
]


@pytest.mark.parametrize("container", [VECTOR, LIST])
@pytest.mark.parametrize("type, value, expected", LISTS, ids=lambda v: repr(v)[:30])
def test_list_fields(tables, records, type, value, expected, container):
    obj = tables.object(field("f", type, container=container), values={"f": value})
    assert export(obj, records) == (pretty({"__class__": "X", "f": expected}), [])


@pytest.mark.parametrize("type, value, text", [
    ("F64", 1e16, "1e+16"), ("F64", 9999999999999998.0, "9999999999999998.0"),
    ("F64", 1e-5, "0.00001"), ("F64", 1.5e-7, "1.5e-7"),
    ("F64", 1.7976931348623157e308, "1.7976931348623157e+308"), ("F64", 5e-324, "5e-324"),
    ("F64", -0.0, "-0.0"), ("F64", 2**-15, "0.000030517578125"), ("F64", 2**-20, "9.5367431640625e-7"),
    ("F64", -123456789012345.0, "-123456789012345.0"), ("F64", 2.0**52, "4503599627370496.0"),
    ("F64", 1e15 + 0.5, "1000000000000000.5"), ("F64", -2.5, "-2.5"),
    ("F32", 3.4028234663852886e38, "3.4028234663852886e+38"),
    ("F32", 1e-7, "1.0000000116860974e-7"), ("U64", U64_MAX, "18446744073709551615"),
    ("I64", -2**63, "-9223372036854775808"),
])
def test_number_texts(tables, type, value, text):
    obj = tables.object(field("f", type), values={"f": value})
    assert obj.to_json() == '{\n  "__class__": "X",\n  "f": ' + text + "\n}"


def test_doubles_are_written_in_their_shortest_digits(tables):
    # Where both write positional text, from 1e-4 to 1e16, Python's repr is the same rule.
    rng = random.Random(5)
    values = [rng.uniform(-1, 1) * 10.0 ** rng.randint(-4, 15) for _ in range(300)]
    values += [rng.randint(-2**20, 2**20) / 2.0 ** rng.randint(0, 40) for _ in range(300)]
    values += [struct.unpack("<f", struct.pack("<f", v))[0] for v in values[:300]]
    values = [v for v in values if 1e-4 <= abs(v) < 1e16]
    obj = tables.object(field("f", "F64", container=LIST), values={"f": values})
    texts = [line.strip().rstrip(",") for line in obj.to_json().split("\n")[3:-2]]
    assert texts == [repr(v) for v in values]


def test_string_escapes(tables):
    obj = tables.object(field("f", "String"), values={"f": "\"\\\b\t\n\f\r\x00\x1f\x7f/é\u2028"})
    assert obj.to_json().split("\n")[2] == (
        '  "f": "\\"\\\\\\b\\t\\n\\f\\r\\u0000\\u001f\x7f/é\u2028"')


class Boom:
    """A value whose text form fails."""

    def __str__(self):
        raise ValueError("no text")


class Unprintable(type):
    def __str__(cls):
        raise ValueError("no type text")


class Odd(metaclass=Unprintable):
    """A value whose type's text form fails."""

    def __str__(self):
        return "odd"


WARNINGS = [
    # field type, container, value (absent: the attribute is deleted), member, warning texts
    ("Unknown", STATIC, MISSING, None, ['Unknown value: Some("f") within class.']),
    ("Unknown", LIST, MISSING, None, ['Unknown value: Some("f") within class.']),
    ("SerializeMap", STATIC, MISSING, None,
     ["Cannot serialize SerializePair or SerializeMap types yet: f"]),
    ("SerializePair", LIST, 5, None, ["Cannot serialize SerializePair or SerializeMap types yet: f"]),
    ("TessikNameIndices", STATIC, [], None,
     ["Cannot serialize SerializePair or SerializeMap types yet: f"]),
    ("String", STATIC, MISSING, None, ["Field missing from class: f"]),
    ("String", LIST, MISSING, None, ["Field missing from class: f"]),
    ("String", STATIC, 5, None, ["Not a valid value type found for string: Ok('5')(Ok(\"<class 'int'>\"))"]),
    ("String", STATIC, "\ud800", None,
     ["Not a valid value type found for string: Ok('\\ud800')(Ok(\"<class 'str'>\"))"]),
    ("String", STATIC, [1, 256], None,
     ["Not a valid value type found for string: Ok('[1, 256]')(Ok(\"<class 'list'>\"))"]),
    # A sequence that says it is long, of which the first items already decide.
    ("String", STATIC, range(2**62), None,
     ["Not a valid value type found for string: Ok('range(0, 4611686018427387904)')"
      "(Ok(\"<class 'range'>\"))"]),
    ("String", LIST, range(2**62), [], ["List data is mising"]),
    ("String", STATIC, Boom(), None,
     ["Not a valid value type found for string: Err(ValueError: no text)"
      "(Ok(\"<class 'test_export_json.Boom'>\"))"]),
    ("String", LIST, ("a", 1), [], ["List data is mising"]),
    ("String", LIST, "abc", [], ["List data is mising"]),
    ("String", LIST, 5, [], ["List data is mising"]),
    ("String", LIST, ["a", 1, b"\x02", "\ud800"], ["a", [2]],
     ["Not a valid value type found for string: Ok('1')(Ok(\"<class 'int'>\"))",
      "Not a valid value type found for string: Ok('\\ud800')(Ok(\"<class 'str'>\"))"]),
    ("Enum", STATIC, 1.5, 0, ["Unexpected value: Ok('1.5')(<class 'float'>) within enum"]),
    ("BitFlags", STATIC, None, 0, ["Unexpected value: Ok('None')(<class 'NoneType'>) within enum"]),
    ("Enum", STATIC, 2**63, 0,
     ["Unexpected value: Ok('9223372036854775808')(<class 'int'>) within enum"]),
    ("Enum", STATIC, "\ud800", 0,
     ["Unexpected value: Ok('\\ud800')(<class 'str'>) within enum"]),
    ("Enum", LIST, [1, "Opt", 2.5], [1, "Opt"],
     ["Unexpected value: Ok('2.5')(<class 'float'>) within enum vector"]),
    ("BitFlags", VECTOR, [None, 3], [3],
     ["Unexpected value: Ok('None')(<class 'NoneType'>) within enum vector"]),
    ("Class", STATIC, 7, None, ["Unexpected value: Ok('7')(<class 'int'>) when expecting class"]),
    ("Class", STATIC, "x", None, ["Unexpected value: Ok('x')(<class 'str'>) when expecting class"]),
    ("Class", STATIC, Odd(), None, ["Unexpected value: Ok('odd')(<unprintable object>) when expecting class"]),
    ("String", STATIC, Odd(), None,
     ["Not a valid value type found for string: Ok('odd')(Err(ValueError: no type text))"]),
    ("Class", LIST, [None, 1], [],
     ["Unexpected value: Ok('None')(<class 'NoneType'>) within class vector",
      "Unexpected value: Ok('1')(<class 'int'>) within class vector"]),
]


@pytest.mark.parametrize("type, container, value, member, warnings", WARNINGS,
                         ids=lambda v: repr(v)[:30])
def test_fallbacks_and_their_warnings(tables, records, type, container, value, member, warnings):
    obj = tables.object(field("f", type, container=container), values={"f": value})
    assert export(obj, records) == (pretty({"__class__": "X", "f": member}),
                                    [(WARN, w) for w in warnings])


def test_class_fields_of_pointer_storage_hold_anything_silently(tables, records):
    inner = cls("Y", field("v", "U8"))
    for storage in (POINTER, SHARED):
        table = tables(cls("X", field("a", "Class", class_id("Y"), storage=storage),
                           field("b", "Class", class_id("Y"), storage=storage, container=LIST)),
                       inner)
        obj = table.create_class("X")
        obj.a = 7
        obj.b = [None, table.create_class("Y"), "x"]
        assert export(obj, records) == (pretty(
            {"__class__": "X", "a": None, "b": [None, {"__class__": "Y", "v": 0}, None]}), [])


@pytest.mark.parametrize("container, value", [(STATIC, bytes(16)), (LIST, [bytes(16)]),
                                              (LIST, MISSING)])
def test_uunique_id_values_that_stop_the_export(tables, container, value):
    obj = tables.object(field("f", "UUniqueID", container=container), values={"f": value})
    with pytest.raises((TypeError, AttributeError)):
        obj.to_json()


def test_a_stop_inside_a_nested_object_stops_the_whole_export(tables):
    table = tables(cls("X", field("c", "Class", class_id("Y"), container=LIST)),
                   cls("Y", field("v", "U8")))
    obj, inner = table.create_class("X"), table.create_class("Y")
    inner.v = 1000
    obj.c = [inner]
    with pytest.raises(OverflowError):
        obj.to_json()


def test_repeated_names_keep_the_first_place_and_the_last_value(tables, records):
    obj = tables.object(field("a", "Unknown"), field("b", "U8"), field("a", "String"),
                        values={"a": "text", "b": 2})
    assert export(obj, records) == ('{\n  "__class__": "X",\n  "a": "text",\n  "b": 2\n}',
                                    [(WARN, 'Unknown value: Some("a") within class.')])


def test_members_in_a_nested_object_with_repeated_names(tables, records):
    table = tables(cls("X", field("c", "Class", class_id("Y")), field("n", "U8")),
                   cls("Y", field("v", "Unknown"), field("w", "U8"), field("v", "I8")))
    obj = table.create_class("X")
    obj.c.v = -3
    assert export(obj, records) == (
        pretty({"__class__": "X", "c": {"__class__": "Y", "v": -3, "w": 0}, "n": 0}),
        [(WARN, 'Unknown value: Some("v") within class.')])


def test_attributes_changed_from_python(tables, records):
    table = tables(cls("X", field("a", "U32"), field("b", "F32", container=LIST),
                       field("c", "String"), field("d", "Class", class_id("Y")),
                       field("e", "Enum", 77)),
                   cls("Y", field("v", "WString")),
                   Enum(enum_id=77, name="E", kind=5, options=[("Zero", 0)]))
    obj = table.create_class("X")
    before = json.loads(obj.to_json())
    assert before == {"__class__": "X", "a": 0, "b": [], "c": "", "d": {"__class__": "Y", "v": ""},
                      "e": "Zero"}
    obj.a, obj.b, obj.c, obj.e = True, (Int(1), Float(0.5)), b"\x00", Int(4)
    obj.d.v = Str("changed")
    obj.extra = 5  # attributes that no field names are not exported
    assert json.loads(obj.to_json()) == {"__class__": "X", "a": 1, "b": [1.0, 0.5], "c": [0],
                                         "d": {"__class__": "Y", "v": "changed"}, "e": 4}
    obj.d = table.create_class("X")  # another class than the field names: its own members
    del obj.d.d
    with pytest.raises(AttributeError):
        obj.to_json()
    obj.d.d = None
    assert json.loads(obj.to_json())["d"]["d"] is None


def test_names_that_do_not_resolve(tables):
    nameless = cls("X", field(None, "U8"), field(0xFFFF, "I32"), field("a", "U8"))
    obj = tables(nameless).create_class("X")
    assert obj.to_json() == pretty({"__class__": "X", "a": 0})
    table = tables(cls(None, field("a", "U8"), class_hash=5))
    assert table.create_class_by_id(5).to_json() == pretty({"__class__": "", "a": 0})


def test_a_class_name_that_is_not_utf8(tables):
    table = tables(cls(b"\xff", field("a", "U8"), class_hash=5))
    with pytest.raises(ValueError, match="not valid UTF-8"):
        table.create_class_by_id(5).to_json()


def test_text_signature_and_self_check(tables):
    obj = tables.object()
    method = type(obj).to_json
    assert method.__text_signature__ == "($self)"
    with pytest.raises(TypeError, match="PyQZDynamicClass"):
        method(5)
    with pytest.raises(TypeError):
        obj.to_json(1)


def test_keys_of_every_length_at_every_depth(tables):
    # Keys are rendered once per depth into slots of at least 32 bytes; names chosen so that
    # with the indentation the rendered keys fall just short of, on and just past a slot.
    names = ["k" * n for n in (1, 20, 21, 22, 23, 60)] + ['q"\\']
    class_name = "N" * 40
    table = tables(cls(class_name, field("c", "Class", class_id(class_name), storage=POINTER),
                       *(field(n, "U8") for n in names), field("v", "Vector3D")))
    root = obj = table.create_class(class_name)
    expected = tree = {}
    for depth in range(6):
        for i, n in enumerate(names):
            setattr(obj, n, depth * 10 + i)
        tree.update({"__class__": class_name, "c": None,
                     **{n: depth * 10 + i for i, n in enumerate(names)},
                     "v": {"x": 0.0, "y": 0.0, "z": 0.0}})
        if depth < 5:
            obj.c = table.create_class(class_name)
            obj, tree["c"] = obj.c, {}
            tree = tree["c"]
    assert root.to_json() == pretty(expected)
