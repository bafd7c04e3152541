"""Object records decoded into Python objects: field types, lengths, enums, unknown data."""

import struct

import pytest

import qzclass
from cdb_writer import BitFlags, Class, Db, Enum, Field, u8, u16, u32
from object_fixtures import (LIST, POINTER, SHARED, SHORT, STATIC, VECTOR, attributes, plain,  # noqa: F401
                             reading, warnings)
from object_writer import COMPACT, NAMES, Bits, Writer, bind_file, no_object

CLASS, FIELD, ENUM = 7, 9, 5
ENUM_OPTIONS = [("ONE", 1), ("TWO", 2), ("BIG", 0x105)]
FLAG_OPTIONS = [("A", 1), ("B", 2)]


def db_with(*fields, classes=(), enums=None):
    db = Db(strings=["spare"])  # a name in the table that no option uses
    db.add(Class(CLASS, "class Thing", fields=list(fields)), *classes)
    db.add(Enum(ENUM, "enum Count", options=enums or ENUM_OPTIONS))
    db.add(BitFlags(options=FLAG_OPTIONS))
    return db


def one_field(type_, params=(), container=STATIC, **kw):
    return db_with(Field("f", type_, params, FIELD, container=container, **kw))


def uuid_text(data: bytes) -> str:
    h = data.hex()
    return f'{{"inner":"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"}}'


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


# (type, params, value as written, value as read; value classes as (class, constructor args))
TYPES = [
    ("U8", (), 200, 200),
    ("I8", (), -128, -128),
    ("U16", (), 65535, 65535),
    ("I16", (), -300, -300),
    ("U32", (), 2**32 - 1, 2**32 - 1),
    ("I32", (), -2**31, -2**31),
    ("U64", (), 2**64 - 1, 2**64 - 1),
    ("I64", (), -2**63, -2**63),
    ("F32", (), 0.1, 0.10000000149011612),
    ("F64", (), -0.1, -0.1),
    ("Bool", (), True, True),
    ("String", (), "plain text", "plain text"),
    ("String", (), "caf\u00e9".encode(), b"caf\xc3\xa9"),
    ("WString", (), "wide \u00e9 \U0001F600", "wide \u00e9 \U0001F600"),
    ("Gid", (), 2**64 - 2, 2**64 - 2),
    (("BitInt", 24), (24,), 0xFFFFFF, 16777215),
    (("BitInt", 64), (64,), 2**64 - 1, 2**64 - 1),
    ("Vector3D", (), (1.5, -2.0, 0.1), ("Vector3D", (1.5, -2.0, 0.1))),
    ("PointFloat", (), (0.5, -0.5), ("PointFloat", (0.5, -0.5))),
    ("PointInt", (), (-1, 2**31 - 1), ("PointInt", (-1, 2**31 - 1))),
    ("PointUInt", (), (2**32 - 1, 3), ("PointUInt", (2**32 - 1, 3))),
    ("RectFloat", (), (1.0, 2.0, 3.0, 4.5), ("RectFloat", (1.0, 2.0, 3.0, 4.5))),
    ("RectInt", (), (-1, -2, 3, 4), ("RectInt", (-1, -2, 3, 4))),
    ("RectUInt", (), (1, 2, 3, 2**32 - 1), ("RectUInt", (1, 2, 3, 2**32 - 1))),
    ("Matrix3x3", (), tuple(range(1, 10)), ("Matrix3x3", ([[1, 2, 3], [4, 5, 6], [7, 8, 9]],))),
    ("SizeInt", (), (-7, 7), ("SizeInt", (-7, 7))),
    ("SizeFloat", (), (0.25, 1e-7), ("SizeFloat", (0.25, 1e-7))),
    ("SizeUInt", (), (0, 2**32 - 1), ("SizeUInt", (0, 2**32 - 1))),
    ("UUniqueID", (), bytes(range(16)), ("UUniqueID", uuid_text(bytes(range(16))))),
    ("Color", (), (255, 0, 128, 7), ("Color", (255, 0, 128, 7))),
    (("Enum", ENUM), (ENUM,), 2, "TWO"),
    (("Enum", ENUM), (ENUM,), 77, 77),
    (("BitFlags", 0), (0,), 1, "A"),
    (("BitFlags", 0), (0,), 3, 3),  # a combination is matched whole, never split
]


def expected_plain(expected):
    if isinstance(expected, tuple) and expected[0] == "UUniqueID":
        return expected
    if isinstance(expected, tuple):
        return plain(getattr(qzclass, expected[0])(*expected[1]))
    return expected


def type_name(t):
    return t if isinstance(t, str) else t[0]


@pytest.mark.parametrize("flags", [0, COMPACT], ids=["plain", "compact"])
@pytest.mark.parametrize("type_, params, written, expected", TYPES,
                         ids=[f"{type_name(t[0])}-{i}" for i, t in enumerate(TYPES)])
def test_each_type_static_and_in_lists(reading, flags, type_, params, written, expected):
    w = Writer(flags)
    r = reading(one_field(type_name(type_), params))
    obj = r.raw(bytes(w.obj(CLASS, w.field(FIELD, type_, written))), flags)
    assert plain(obj.f) == expected_plain(expected)
    assert obj.__unknownfields__ == {}

    r = reading(one_field(type_name(type_), params, container=LIST))
    items = [written, written, written]
    obj = r.raw(bytes(w.obj(CLASS, w.list_field(FIELD, type_, items))), flags)
    assert plain(obj.f) == [expected_plain(expected)] * 3


def test_minimal_object(reading):
    data = bytes.fromhex("07000000 68000000 48000000 09000000 7F")
    r = reading(one_field("U8"))
    for obj in (r.raw(data), r.file(b"BINd" + u32(0) + data), r.raw(data + b"trailing bytes")):
        assert attributes(obj) == {"f": 127, "__unknownfields__": {}}


@pytest.mark.parametrize("record, fields, expected", [
    # A string length of 5 is one byte 0A with compact lengths.
    (u32(64 + 48) + u32(FIELD) + b"\x0ahello", [Field("f", "String", (), FIELD)], "hello"),
    # A count of 200 is the bytes 91 01 00 00.
    (u32(64 + 32 + 1600) + u32(FIELD) + bytes.fromhex("91010000") + bytes(range(200)),
     [Field("f", "U8", (), FIELD, container=LIST)], list(range(200))),
    # Three one-bit items after the count share one byte.
    (u32(64 + 8 + 3) + u32(FIELD) + b"\x06\x05", [Field("f", "Bool", (), FIELD, container=VECTOR)],
     [True, False, True]),
], ids=["string", "long-count", "bits"])
def test_compact_lengths(reading, record, fields, expected):
    body = u32(CLASS) + u32(32 + 8 * len(record)) + record
    assert reading(db_with(*fields)).raw(body, COMPACT).f == expected


def test_plain_lengths_are_16_and_32_bits(reading):
    record = u32(64 + 16 + 40) + u32(FIELD) + u16(5) + b"hello"
    r = reading(one_field("String"))
    assert r.raw(u32(CLASS) + u32(32 + 8 * len(record)) + record).f == "hello"


@pytest.mark.parametrize("type_, name, warned", [
    (("Enum", ENUM), "TWO", False),       # an option of this enum
    (("Enum", ENUM), "B", True),          # in the table, an option of another definition
    (("Enum", ENUM), "spare", True),      # in the table, no option of any definition
    (("Enum", ENUM), "nowhere", False),   # not in the table at all
    (("BitFlags", 0), "B", False),
    (("BitFlags", 0), "TWO", True),
    (("BitFlags", 0), "nowhere", False),
])
def test_enum_names(reading, warnings, type_, name, warned):
    w = Writer(NAMES)
    r = reading(one_field(type_[0], type_[1:]))
    assert r.raw(bytes(w.obj(CLASS, w.field(FIELD, type_, name))), NAMES).f == name
    assert warnings() == ["Failed to find enum value"] * warned


@pytest.mark.parametrize("flags", [NAMES, NAMES | COMPACT], ids=["plain", "compact"])
@pytest.mark.parametrize("items, error, warned", [
    (["spare", "TWO", "spare"], SHORT, 2),
    (["spare", b"\xff", "TWO"], "invalid utf-8 sequence of 1 bytes from index 0", 1),
], ids=["short", "not utf-8"])
def test_enum_names_of_a_list_longer_than_its_data(reading, warnings, flags, items, error, warned):
    # The items the data holds are read before the count fails: their warnings come first,
    # and an item that fails ends the read with its own error.
    w = Writer(flags)
    data = bytes(w.obj(CLASS, w.list_field(FIELD, ("Enum", ENUM), items, count=2**31 - 1)))
    assert reading(one_field("Enum", (ENUM,), container=LIST)).error(data, True, flags) == error
    assert warnings() == ["Failed to find enum value"] * warned


def test_enum_numbers(reading):
    # The low byte of the stored 32 bits is the value of an enum of kind U8.
    w = Writer()
    r = reading(db_with(Field("f", "Enum", (ENUM,), FIELD), Field("g", "Enum", (404,), 10),
                        Field("h", "BitFlags", (3,), 11)))
    r8 = reading(Db().add(Class(CLASS, "class Thing", fields=[Field("f", "Enum", (ENUM,), FIELD)]),
                          Enum(ENUM, "enum Small", kind=0, options=[("FIVE", 5)])))
    assert r8.raw(bytes(w.obj(CLASS, w.field(FIELD, ("Enum", ENUM), 0x105)))).f == "FIVE"
    # Without a definition the 32 bits are a signed number; with names, the text itself.
    obj = r.raw(bytes(w.obj(CLASS, w.field(10, ("Enum", 404), 2**32 - 1),
                            w.field(11, ("BitFlags", 3), 6))))
    assert (obj.g, obj.h) == (-1, 6)
    n = Writer(NAMES)
    obj = r.raw(bytes(n.obj(CLASS, n.field(10, ("Enum", 404), "X"), n.field(11, ("BitFlags", 3),
                                                                             "A|B"))), NAMES)
    assert (obj.g, obj.h) == ("X", "A|B")


def test_option_without_name_is_passed_over(reading):
    db = Db().add(Class(CLASS, "class Thing", fields=[Field("f", "Enum", (ENUM,), FIELD)]),
                  Enum(ENUM, "enum E", options=[(None, 2), ("LATER", 2)]))
    w = Writer()
    assert reading(db).raw(bytes(w.obj(CLASS, w.field(FIELD, ("Enum", ENUM), 2)))).f == "LATER"


def test_enum_name_that_is_not_utf8(reading):
    w = Writer(NAMES)
    data = bytes(w.obj(CLASS, w.field(FIELD, ("Enum", ENUM), b"ab\xff")))
    r = reading(one_field("Enum", (ENUM,)))
    assert r.error(data, True, NAMES) == "invalid utf-8 sequence of 1 bytes from index 2"
    data = bytes(w.obj(CLASS, w.field(FIELD, ("Enum", ENUM), b"ab\xe2\x82")))
    assert r.error(data, True, NAMES) == "incomplete utf-8 byte sequence from index 2"


@pytest.mark.parametrize("units", [b"\x00\xd8", b"\x00\xdc\x00\xd8", b"\x00\xd8\x41\x00"])
def test_wide_string_that_is_not_utf16(reading, units):
    w = Writer()
    data = bytes(w.obj(CLASS, w.field(FIELD, "WString", units)))
    assert reading(one_field("WString")).error(data, True) == "Failed to convert string from bytes"


def unknown(hash_, data: bytes, size: int) -> Bits:
    return Writer().record(hash_, Bits(data), size)


@pytest.mark.parametrize("records", [
    # 76 bits: n = 12, two bytes, the fix-up is armed; 80 bits: n = 16, neither used nor
    # changed; 84 bits: n = 20 shortened to 12, two bytes, and armed again for the next one.
    [(1, b"ab", 76), (2, b"cd", 80), (3, b"ef", 84), (4, b"gh", 84), (5, b"", 63), (6, b"ijk", 88)],
    # 73 bits: n = 9, the least that is shortened, to one byte; 71 bits: n = 7 is too short to
    # lose a byte and stays one byte, but arms the fix-up; 72 bits: n = 8, one byte; 76 bits
    # again, now shortened to one byte.
    [(1, b"ab", 76), (2, b"c", 73), (3, b"d", 71), (4, b"e", 72), (5, b"f", 76)],
], ids=["longer", "least"])
def test_length_fixup_sequence(reading, records):
    obj = reading(one_field("U8")).raw(bytes(Writer().obj(
        CLASS, *(unknown(hash_, data, size) for hash_, data, size in records))))
    assert obj.__unknownfields__ == {hash_: data for hash_, data, _ in records}


def test_length_fixup_is_shared_with_nested_objects(reading):
    # A one-bit field in the nested object arms it for the outer object's next record.
    w = Writer()
    inner = w.obj(8, w.field(20, "Bool", True))
    db = db_with(Field("child", "Class", (8,), FIELD),
                 classes=[Class(8, "class Inner", fields=[Field("b", "Bool", (), 20)])])
    obj = reading(db).raw(bytes(w.obj(CLASS, w.field(FIELD, ("Class", 8), inner),
                                      unknown(3, b"ef", 84))))
    assert obj.__unknownfields__ == {3: b"ef"}
    assert obj.child.b is True


def test_unknown_fields_keep_first_place_and_last_data(reading):
    w = Writer()
    obj = reading(one_field("U8")).raw(bytes(w.obj(
        CLASS, unknown(30, b"a", 72), w.field(FIELD, "U8", 1), unknown(20, b"b", 72),
        unknown(30, b"c", 72))))
    assert list(obj.__unknownfields__.items()) == [(30, b"c"), (20, b"b")]
    assert list(obj.__dict__) == ["f", "__unknownfields__"]


def test_records_of_one_field_replace_or_accumulate(reading):
    w = Writer()
    db = db_with(Field("s", "U16", (), FIELD), Field("l", "U16", (), 10, container=LIST))
    obj = reading(db).raw(bytes(w.obj(
        CLASS, w.field(FIELD, "U16", 1), w.list_field(10, "U16", [1, 2]), w.field(FIELD, "U16", 2),
        w.list_field(10, "U16", [3]))))
    assert (obj.s, obj.l) == (2, [1, 2, 3])


def test_unknown_classes_keep_their_bytes(reading):
    w = Writer()
    nested = w.obj(404, unknown(1, b"xyz", 88))
    r = reading(db_with(Field("c", "Class", (CLASS,), FIELD, storage=POINTER)))
    root = r.raw(bytes(nested))
    assert (type(root), root.id(), root.data()) == (qzclass.UnknownClass, 404, bytes(nested)[8:])
    obj = r.raw(bytes(w.obj(CLASS, w.field(FIELD, ("Class", CLASS), nested))))
    assert plain(obj.c) == ("UnknownClass", 404, bytes(nested)[8:])
    # A length below 32 gives no bytes, and nothing is read for the missing part.
    assert r.raw(u32(404) + u32(5)).data() == b""
    assert r.raw(u32(404) + u32(32 + 12) + b"\xff\x0f").data() == b"\xff\x0f"


def test_object_length_below_32_holds_no_records(reading):
    obj = reading(one_field("U8", default=u8(3))).raw(u32(CLASS) + u32(31) + b"\xff" * 9)
    assert attributes(obj) == {"f": 3, "__unknownfields__": {}}


def test_class_hash_zero(reading, warnings):
    w = Writer()
    inner = Class(8, "class Inner", fields=[Field("x", "U32", (), 20, default=u32(5))])
    db = db_with(Field("p", "Class", (8,), 1, storage=POINTER),
                 Field("s", "Class", (8,), 2, storage=SHARED),
                 Field("plain", "Class", (8,), 3),
                 Field("lost", "Class", (999,), 4), classes=[inner])
    r = reading(db)
    assert r.raw(bytes(no_object()) + b"rest") is None
    obj = r.raw(bytes(w.obj(CLASS, *(w.field(h, ("Class", 0), no_object()) for h in (1, 2, 3, 4)))))
    assert obj.p is None and obj.s is None
    assert attributes(obj.plain) == {"x": 5, "__unknownfields__": {}}
    assert plain(obj.lost) == ("UnknownClass", 999, b"")
    assert warnings() == [
        "Found a class field with a unknown class id? I presumed this to be impossible."]


def test_fields_without_records_keep_their_starting_values(reading, warnings):
    db = Db().add(
        Class(CLASS, "class Thing", fields=[
            Field("hp.m_full", "U64", (), 1, default=struct.pack("<Q", 5)),
            Field("s", "String", (), 2, default=u8(2) + b"hi"),
            Field("l", "U32", (), 4, container=LIST, default=u32(7)),
            Field("e", "Enum", (ENUM,), 5, default=u32(1)),
            Field("nodef", "Enum", (404,), 6, default=u32(9)),
            Field("c", "Class", (8,), 7),
            Field("m", "SerializeMap", (1, 2), 8),
            Field("odd", "Unknown", (), 9),
            Field("v", "Vector3D", (), 10),
        ]),
        Enum(ENUM, "enum E", value=2, options=[("ONE", 1), ("TWO", 2)]))
    obj = reading(db).raw(bytes(Writer().obj(CLASS)))
    assert attributes(obj) == {
        "hp.m_full": 5, "s": "hi", "l": [], "e": "TWO", "nodef": 0, "c": None,
        "m": None, "odd": None, "v": plain(qzclass.Vector3D(0, 0, 0)), "__unknownfields__": {}}
    assert warnings() == ['Found a unknown field type with name: Some("odd")']


def test_skipped_types_move_past_the_whole_record(reading, warnings):
    w = Writer()
    db = db_with(Field("m", "SerializeMap", (1, 2), 1, container=LIST),
                 Field("u", "Unknown", (), 2, container=LIST), Field("after", "U8", (), 3))
    data = Bits().put(3, 32).put_bytes(b"twelve bytes")
    obj = reading(db).raw(bytes(w.obj(CLASS, w.record(1, data), w.record(2, data),
                                      w.field(3, "U8", 9))))
    # List fields start as empty lists whatever their type, so no warning about the type.
    assert (obj.m, obj.u, obj.after) == ([], [], 9)
    assert warnings() == ["Unknown type, skipping"] * 3


def test_bit_int_wider_than_64_bits(reading):
    w = Writer()
    data = bytes(w.obj(CLASS, w.record(FIELD, Bits(bytes(9)))))
    assert reading(one_field("BitInt", (65,))).error(data, True) == "excessive bits for type read"
    # A list with no items reads none.
    data = bytes(w.obj(CLASS, w.record(FIELD, Bits(u32(0)))))
    assert reading(one_field("BitInt", (65,), container=LIST)).raw(data).f == []


def test_names_of_fields(reading):
    # The later of two same-named fields wins; "__unknownfields__" is assigned last; a field
    # named like a method hides it; a field without a name gets no attribute.
    db = db_with(Field("a", "U8", (), 1), Field("a", "U8", (), 2),
                 Field("__unknownfields__", "U8", (), 3), Field("is_known", "U8", (), 4),
                 Field(None, "U8", (), 5))
    w = Writer()
    obj = reading(db).raw(bytes(w.obj(CLASS, *(w.field(h, "U8", h) for h in range(1, 6)))))
    assert list(obj.__dict__.items()) == [("a", 2), ("__unknownfields__", {}), ("is_known", 4)]


@pytest.mark.parametrize("name, value", [("__class__", 5), ("__dict__", 5)])
def test_refused_assignment_fails_the_read(reading, name, value):
    w = Writer()
    db = db_with(Field("c", "Class", (8,), 1),
                 classes=[Class(8, "class Inner", fields=[Field(name, "U8", (), 2)])])
    with pytest.raises(TypeError):
        reading(db).raw(bytes(w.obj(CLASS, w.field(1, ("Class", 8), w.obj(8, w.field(2, "U8", value))))))


def test_read_and_created_objects_of_one_class(reading):
    """Without records a read object holds its starting values; a created one its defaults."""
    thing, inner = qzclass.orv_hash_string("Thing"), qzclass.orv_hash_string("Inner")
    db = Db().add(
        Class(thing, "Thing", fields=[
            Field("hp.m_full", "U64", (), 1, default=struct.pack("<Q", 5)),
            Field("id.m_full", "Gid", (), 2, default=struct.pack("<Q", 9)),
            Field("e", "Enum", (ENUM,), 3, default=u32(2)),
            Field("m", "SerializeMap", (1, 2), 5), Field("t", "TessikNameIndices", (), 6),
            Field("c", "Class", (inner,), 7)]),
        Class(inner, "Inner", fields=[Field("x", "U8", (), 8)]),
        # Options of kind I32, as the defaults of enum fields are.
        Enum(ENUM, "E", kind=5, value=1, options=[("ONE", 1), ("TWO", 2)]))
    r = reading(db)
    read = r.raw(bytes(Writer().obj(thing)))
    created = r.table.create_class("Thing")
    assert attributes(read) == {"hp.m_full": 5, "id.m_full": 9, "e": "ONE", "m": None,
                                "t": None, "c": None, "__unknownfields__": {}}
    assert attributes(created) == {"hp": 5, "id": 9, "e": "TWO", "m": {}, "t": [],
                                   "c": {"x": 0}}
    assert read.has_unknown_fields() is False and read.unknown_fields() is read.__unknownfields__
    with pytest.raises(AttributeError):
        created.has_unknown_fields()
    assert (read.class_name(), read.is_known(), type(read)) == ("Thing", True, type(created))
