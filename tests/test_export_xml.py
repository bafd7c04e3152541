"""PyQZDynamicClass.to_xml: layout, escaping, value texts, options, warnings, stops, nesting."""

import pytest

import qzclass
from export_helpers import (LIST, MISSING, PLAIN, POINTER, SHARED, STATIC, VECTOR, BitFlags,
                            Enum, Int, Str, cls, class_id, field, tables)  # noqa: F401

WARN = "WARNING"
NAN, INF = float("nan"), float("inf")
U8, I8, U16, I16, U32, I32 = range(6)


def doc(*lines, name="X"):
    """The document of one object of class `name` whose fields give these lines."""
    if not lines:
        return f'<Objects>\n  <Class Name="{name}" />\n</Objects>'
    body = "".join(f"\n    {line}" for line in lines)
    return f'<Objects>\n  <Class Name="{name}">{body}\n  </Class>\n</Objects>'


def export(obj, records):
    text = obj.to_xml()
    return text, [text for _, text in records("qzclass.json")]


def test_worked_example(tables):
    table = tables(
        cls("X", field("a", "U8"), field("b", "String"), field("c", "I32", container=LIST),
            field("d", "Class", class_id("Y")), field("g", "BitFlags", 0)),
        cls("Y", field("e", "F32")),
        BitFlags(kind=U32, options=[("A", 1), ("B", 2)]))
    obj = table.create_class("X")
    obj.a, obj.b, obj.c, obj.g = 5, "", [1, -2], 0
    obj.d.e = 0.5
    assert obj.to_xml() == "\n".join([
        "<Objects>", '  <Class Name="X">', "    <a>5</a>", "    <b />", "    <c>1</c>",
        "    <c>-2</c>", "    <d>", '      <Class Name="Y">', "        <e>0.5</e>",
        "      </Class>", "    </d>", "    <g>A|B</g>", "  </Class>", "</Objects>"])


def test_only_saved_fields_are_written(tables):
    obj = tables.object(field("a", "U8", flags=0), field("b", "U8", flags=0x3),
                        field("c", "U8", flags=0x2), values={"a": 1, "b": 2, "c": 3})
    assert obj.to_xml() == doc("<b>2</b>")
    assert tables.object(field("a", "U8", flags=0)).to_xml() == doc()


SCALARS = [
    ("U8", 255, "255"), ("U8", True, "1"), ("I8", -128, "-128"), ("U16", Int(65535), "65535"),
    ("I16", -32768, "-32768"), ("U32", 2**32 - 1, "4294967295"), ("I32", -2**31, "-2147483648"),
    ("U64", 2**64 - 1, "18446744073709551615"), ("I64", -2**63, "-9223372036854775808"),
    ("Gid", 42, "GID:42"), ("BitInt", 2**64 - 1, "18446744073709551615"),
    ("F32", 1.0, "1"), ("F32", 0.5, "0.5"), ("F32", 0.1, "0.1"), ("F32", 1e6, "1000000"),
    ("F32", 1e-7, "0.0000001"), ("F32", -0.0, "-0"), ("F32", NAN, "NaN"), ("F32", 1e39, "inf"),
    ("F32", 3, "3"), ("F32", 3.4028234663852886e38, "340282350000000000000000000000000000000"),
    ("F64", 0.1, "0.1"), ("F64", -INF, "-inf"), ("F64", 1e16, "10000000000000000"),
    ("F64", 1.5e-7, "0.00000015"), ("F64", 123.25, "123.25"),
    ("Bool", True, "1"), ("Bool", False, "0"),
    ("WString", "a<b & c>", "a&lt;b &amp; c&gt;"), ("WString", "q\"'\n\tz", "q\"'\n\tz"),
    ("WString", Str("é"), "é"),
    ("String", "a<b & c", "a&lt;b &amp; c"), ("String", "\r", "\r"),
    ("Vector3D", qzclass.Vector3D(1, 2.5, -3), "1,2.5,-3"),
    ("PointFloat", qzclass.PointFloat(0.1, NAN), "0.1,NaN"),
    ("PointInt", qzclass.PointInt(-1, 2), "-1,2"),
    ("PointUInt", qzclass.PointUInt(2**32 - 1, 0), "4294967295,0"),
    ("RectFloat", qzclass.RectFloat(1, 2, 3, 4.5), "1,2,3,4.5"),
    ("RectInt", qzclass.RectInt(-1, 0, 10, 20), "-1,0,10,20"),
    ("RectUInt", qzclass.RectUInt(1, 2, 3, 4), "1,2,3,4"),
    ("Matrix3x3", qzclass.Matrix3x3([[1, 2, 3], [4, 5, 6], [7, 8, 9.5]]), "1,2,3,4,5,6,7,8,9.5"),
    ("SizeInt", qzclass.SizeInt(3, -4), "3,-4"),
    ("SizeFloat", qzclass.SizeFloat(1e-7, 2), "0.0000001,2"),
    ("SizeUInt", qzclass.SizeUInt(3, 4), "3,4"),
    ("Color", qzclass.Color(1, 2, 3, 255), "FF010203"),
    ("Color", qzclass.Color(0xAB, 0xCD, 0xEF, 0), "00ABCDEF"),
]


@pytest.mark.parametrize("type, value, text", SCALARS, ids=lambda v: repr(v)[:30])
def test_scalar_value_texts(tables, records, type, value, text):
    obj = tables.object(field("f", type), values={"f": value})
    assert export(obj, records) == (doc(f"<f>{text}</f>"), [])


@pytest.mark.parametrize("type", ["String", "WString"])
def test_an_empty_text_gives_an_empty_element(tables, type):
    assert tables.object(field("f", type), values={"f": ""}).to_xml() == doc("<f />")


LISTS = [
    ("U8", [1, 2], ["1", "2"]), ("U8", (1, 2), ["1", "2"]), ("U8", b"\x01\x02", ["1", "2"]),
    ("U16", range(2), ["0", "1"]), ("I64", [], []), ("Gid", (1, 2), ["GID:1", "GID:2"]),
    ("F32", [0.1, 1e-7], ["0.1", "0.0000001"]), ("Bool", [True, False], ["1", "0"]),
    ("WString", ["a", ""], ["a", None]),
    ("SizeInt", [qzclass.SizeInt(3, 4), qzclass.SizeInt(5, 6)], ["3,4", "5,6"]),
    ("Color", (qzclass.Color(1, 2, 3, 4),), ["04010203"]),
    ("String", ["a", "", Str("b")], ["a", None, "b"]),
]


@pytest.mark.parametrize("container", [VECTOR, LIST])
@pytest.mark.parametrize("type, value, texts", LISTS, ids=lambda v: repr(v)[:30])
def test_lists_give_one_element_per_item(tables, records, type, value, texts, container):
    obj = tables.object(field("f", type, container=container), values={"f": value})
    lines = ["<f />" if t is None else f"<f>{t}</f>" for t in texts]
    assert export(obj, records) == (doc(*lines), [])


ENUM_ID = 77


def enum_object(tables, options, kind=U32, container=STATIC, enum_name="E"):
    return tables.object(field("f", "Enum", ENUM_ID, container=container),
                         records=[Enum(enum_id=ENUM_ID, name=enum_name, kind=kind,
                                       options=options)])


ENUMS = [
    # kind, options, value, element text (None: nothing written), warnings
    (U32, [("A", 1), ("B", 2)], 2, "B", []),
    (U32, [("A", 1), ("B", 2)], True, "A", []),
    (U32, [("Seven", 7), ("Other", 7)], 7, "Seven", []),
    (U32, [("A", 1)], 5, None, []),
    (U32, [("A", 1)], "Anything", "Anything", []),
    (U32, [("A", 1)], "", "", []),
    (U32, [("", 1)], 1, "", []),
    (I8, [("Neg", 0xFF)], -1, "Neg", []),
    (I8, [("Neg", 0xFF)], 255, None, []),
    (U8, [("Max", 0xFF)], 255, "Max", []),
    (U8, [("Max", 0xFF)], -1, None, []),
    (I32, [("Neg", 0xFFFFFFFF)], -1, "Neg", []),
    (U32, [("Big", 0xFFFFFFFF)], 2**32 - 1, "Big", []),
    (U8, [(0xFFFF, 5)], 5, None, ['Unexpected value: Value(U8(5))(Some("E")) within enum']),
    # The first option of the number is the match, even without a name: no later one is tried.
    (U8, [(0xFFFF, 5), ("Later", 5)], 5, None,
     ['Unexpected value: Value(U8(5))(Some("E")) within enum']),
    (U32, [("A", 1)], 1.5, None, ["Unexpected value: Ok('1.5')(<class 'float'>) within enum"]),
    (U32, [("A", 1)], None, None,
     ["Unexpected value: Ok('None')(<class 'NoneType'>) within enum"]),
]


@pytest.mark.parametrize("kind, options, value, text, warnings", ENUMS, ids=lambda v: repr(v)[:30])
def test_enum_values_as_option_names(tables, records, kind, options, value, text, warnings):
    obj = enum_object(tables, options, kind)
    obj.f = value
    expected = doc() if text is None else doc(f"<f>{text}</f>")
    assert export(obj, records) == (expected, warnings)


def test_enum_options_of_an_unnamed_enum_and_of_a_missing_one(tables, records):
    obj = enum_object(tables, [(0xFFFF, 5)], U8, enum_name=None)
    obj.f = 5
    assert export(obj, records) == (doc(), ["Unexpected value: Value(U8(5))(None) within enum"])
    obj = tables.object(field("f", "Enum", 12345), values={"f": 1})
    assert obj.to_xml() == doc()


def test_enum_lists(tables, records):
    obj = enum_object(tables, [("A", 1), ("B", 2)], container=LIST)
    obj.f = [2, 3, "x", 1.5, 1]
    assert export(obj, records) == (
        doc("<f>B</f>", "<f>x</f>", "<f>A</f>"),
        ["Unexpected value: Ok('1.5')(<class 'float'>) within enum"])


def flags_object(tables, options, kind=U32, container=STATIC, index=0):
    return tables.object(field("f", "BitFlags", index, container=container),
                         records=[BitFlags(kind=kind, options=options)])


ABC = [("A", 1), ("B", 2), ("C", 3)]

BIT_FLAGS = [
    (ABC, 1, "A|C", []), (ABC, 3, "C", []), (ABC, 0, "A|B|C", []), (ABC, 4, "", []),
    (ABC, "B|A", "B|A", []), (ABC, "", "", []),
    ([("", 1), ("B", 1)], 1, "B", []),
    ([("A", 1), (0xFFFF, 3), ("C", 3)], 1, "A|C", ["Unexpected value: Value(U32(3)) within enum"]),
    (ABC, 1.5, None, ["Unexpected value: Ok('1.5')(<class 'float'>) within enum"]),
]


@pytest.mark.parametrize("options, value, text, warnings", BIT_FLAGS, ids=lambda v: repr(v)[:30])
def test_bit_flags_as_matching_option_names(tables, records, options, value, text, warnings):
    obj = flags_object(tables, options)
    obj.f = value
    expected = doc() if text is None else doc(f"<f>{text}</f>")
    assert export(obj, records) == (expected, warnings)


def test_bit_flags_of_signed_kinds_and_lists(tables, records):
    obj = flags_object(tables, [("All", 0xFF), ("Low", 0x0F)], kind=I8, container=VECTOR)
    obj.f = [-1, 0x0F, "n", None]
    assert export(obj, records) == (
        doc("<f>All</f>", "<f>All|Low</f>", "<f>n</f>"),
        ["Unexpected value: Ok('None')(<class 'NoneType'>) within enum"])


def test_bit_flags_whose_definition_is_missing(tables, records):
    obj = flags_object(tables, ABC, index=3)
    obj.f = 1
    assert export(obj, records) == (doc(), [])
    obj = flags_object(tables, ABC, container=LIST, index=3)
    obj.f = [1, "x", 2]
    assert export(obj, records) == (doc("<f>x</f>"), [
        "Attempted to find a bitflag enum with no data: 3",
        "Attempted to find a bitflag enum with no data: 3"])


def class_object(tables, storage, container=STATIC):
    table = tables(cls("X", field("f", "Class", class_id("Y"), storage=storage,
                                  container=container)),
                   cls("Y", field("v", "U8")))
    return table, table.create_class("X")


NESTED_Y = ["<f>", '  <Class Name="Y">', "    <v>1</v>", "  </Class>", "</f>"]


@pytest.mark.parametrize("storage, value, lines, warnings", [
    (POINTER, None, [], []), (PLAIN, None, [], []),
    (SHARED, 7, ["<f />"], []),
    (PLAIN, "x", [], ["Unexpected value: Ok('x')(<class 'str'>) when expecting class"]),
    (PLAIN, "Y", NESTED_Y, []),
])
def test_class_fields(tables, records, storage, value, lines, warnings):
    table, obj = class_object(tables, storage)
    if value == "Y":
        value = table.create_class("Y")
        value.v = 1
    obj.f = value
    assert export(obj, records) == (doc(*lines), warnings)


@pytest.mark.parametrize("storage, lines, warnings", [
    (POINTER, ["<f />", *NESTED_Y, "<f />"], []),
    (PLAIN, NESTED_Y, ["Unexpected value: Ok('None')(<class 'NoneType'>) within class vector",
                       "Unexpected value: Ok('3')(<class 'int'>) within class vector"]),
])
def test_class_lists(tables, records, storage, lines, warnings):
    table, obj = class_object(tables, storage, container=LIST)
    item = table.create_class("Y")
    item.v = 1
    obj.f = [None, item, 3]
    assert export(obj, records) == (doc(*lines), warnings)


def test_a_nested_object_is_written_under_its_own_class(tables):
    table = tables(cls("X", field("f", "Class", class_id("Y"))), cls("Y"), cls("Z"))
    obj = table.create_class("X")
    obj.f = table.create_class("Z")
    assert obj.to_xml() == doc("<f>", '  <Class Name="Z" />', "</f>")


WARNINGS = [
    ("Unknown", STATIC, MISSING, ["Field type unknown within class: f"]),
    ("Unknown", LIST, 5, ["Field type unknown within class: f"]),
    ("UUniqueID", STATIC, MISSING, ["Not yet implemented xml serialization for UUniqueID"]),
    ("UUniqueID", LIST, [qzclass.UUniqueID(range(16))],
     ["Not yet implemented xml serialization for UUniqueID"]),
    ("SerializeMap", STATIC, MISSING, []), ("SerializePair", LIST, 5, []),
    ("TessikNameIndices", STATIC, [1], []),
    ("String", STATIC, MISSING, ["Field missing from class: f"]),
    ("String", LIST, MISSING, ["Field missing from class: f"]),
    ("String", STATIC, 5, ["Not a valid value type found for string: Ok('5')(Ok(\"<class 'int'>\"))"]),
    ("String", STATIC, b"valid", ["String data is not a valid UTF-8 string, skipping for now"]),
    ("String", STATIC, [1, 2], ["String data is not a valid UTF-8 string, skipping for now"]),
    ("String", STATIC, range(2**62),
     ["Not a valid value type found for string: Ok('range(0, 4611686018427387904)')"
      "(Ok(\"<class 'range'>\"))"]),
    ("String", STATIC, "\ud800",
     ["Not a valid value type found for string: Ok('\\ud800')(Ok(\"<class 'str'>\"))"]),
    ("String", LIST, ("a",), ["List data is mising"]),
    ("String", LIST, "a", ["List data is mising"]),
    ("String", VECTOR, [b"a", 5],
     ["String data is not a valid UTF-8 string, skipping for now",
      "Not a valid value type found for string: Ok('5')(Ok(\"<class 'int'>\"))"]),
]


@pytest.mark.parametrize("type, container, value, warnings", WARNINGS, ids=lambda v: repr(v)[:30])
def test_values_left_out_with_their_warnings(tables, records, type, container, value, warnings):
    obj = tables.object(field("f", type, container=container), values={"f": value})
    assert export(obj, records) == (doc(), warnings)


def test_class_names_are_escaped_in_the_attribute(tables):
    name = "a<b>&\"'\n\r\tc"
    obj = tables(cls(name, field("f", "U8"), class_hash=5)).create_class_by_id(5)
    assert obj.to_xml() == doc("<f>0</f>", name="a&lt;b&gt;&amp;&quot;&apos;&#xA;&#xD;\tc")


@pytest.mark.parametrize("name", ["1a", "a b", "a:b", "-a", "a<", "\u00d7", 'q"uote', "it's\n"])
def test_field_names_that_are_no_xml_names_stop_the_export(tables, name):
    obj = tables.object(field("ok", "U8"), field(name, "U8"))
    with pytest.raises(ValueError) as info:
        obj.to_xml()
    # The name as Python writes it, quotes and escapes alike.
    assert str(info.value) == f"the field name {name!r} is not a valid XML name"


@pytest.mark.parametrize("name", ["_a.b-c", "\u00e9t\u00e9", "hp.m_full", "x\u00b7y"])
def test_field_names_that_are_xml_names(tables, name):
    obj = tables.object(field(name, "U32"), values={name: 1})
    assert obj.to_xml() == doc(f"<{name}>1</{name}>")


@pytest.mark.parametrize("text", ["a\x01", "\x00", "\x1f", "\ufffe", "a\uffffb"])
def test_characters_xml_does_not_allow_stop_the_export(tables, text):
    obj = tables.object(field("f", "WString"), values={"f": text})
    with pytest.raises(ValueError) as info:
        obj.to_xml()
    assert str(info.value) == "the value of field 'f' holds a character that XML does not allow"
    obj = tables(cls(text, class_hash=5)).create_class_by_id(5)
    with pytest.raises(ValueError) as info:
        obj.to_xml()
    assert str(info.value) == f"the class name {text!r} holds a character that XML does not allow"


def test_names_that_do_not_resolve(tables):
    obj = tables(cls("X", field(None, "U8"), field(0xFFFF, "I32"), field("a", "U8"))).create_class("X")
    assert obj.to_xml() == doc("<a>0</a>")
    assert tables(cls(None, class_hash=5)).create_class_by_id(5).to_xml() == doc(name="")


def test_option_names_that_are_not_utf8(tables):
    obj = enum_object(tables, [(b"\xff", 1)])
    obj.f = 1
    with pytest.raises(RuntimeError, match="^invalid utf-8 sequence of 1 bytes from index"):
        obj.to_xml()


def test_text_signature(tables):
    assert type(tables.object()).to_xml.__text_signature__ == "($self)"


def test_option_names_that_are_not_utf8_after_a_long_text(tables):
    # The text before the name leaves the writer in pieces; the index counts from its start.
    obj = tables.object(field("w", "WString", container=LIST), field("f", "Enum", ENUM_ID),
                        records=[Enum(enum_id=ENUM_ID, name="E", kind=U32,
                                      options=[(b"\xff", 1), ("ok", 2)])])
    obj.w, obj.f = [f"\u00e9t\u00e9 {i}" for i in range(40_000)], 2
    at = obj.to_xml().encode().index(b"<f>ok</f>") + 3
    obj.f = 1
    with pytest.raises(RuntimeError) as info:
        obj.to_xml()
    assert str(info.value) == f"invalid utf-8 sequence of 1 bytes from index {at}"
