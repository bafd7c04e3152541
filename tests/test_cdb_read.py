import os
import resource
import struct

import pytest
import qzclass

from conftest import MEMORY_MEASURED
from cdb_writer import BitFlags, Class, Db, Enum, Field, string_default, u32, wstring_default

EMPTY = b"qzcdb\x00" + b"\x00" * 16


def load(tmp_path, data, name="defs.cdb"):
    path = tmp_path / name
    path.write_bytes(bytes(data))
    return qzclass.load_classes(str(path))


def load_error(tmp_path, data):
    with pytest.raises(OSError) as info:
        load(tmp_path, data)
    return info.value


def rich_db() -> Db:
    """A database that uses every record kind and every default encoding."""
    db = Db(mode=1)
    fields = [
        Field("m_u8", "U8", default=b"\x07"),
        Field("m_i16", "I16", default=struct.pack("<h", -2)),
        Field("m_f64", "F64", default=struct.pack("<d", 0.5)),
        Field("m_bool", "Bool", default=b"\x01"),
        Field("m_text", "String", default=string_default("abc")),
        Field("m_wide", "WString", default=wstring_default("h\u00e9\U0001F600")),
        Field("m_bits", "BitInt", (24,), default=u32(5) + u32(0)),
        Field("m_vec", "Vector3D", default=struct.pack("<3f", 1, 2, 3)),
        Field("m_matrix", "Matrix3x3", default=struct.pack("<9f", *range(9))),
        Field("m_rect", "RectInt", default=struct.pack("<4i", -1, 2, 3, 4)),
        Field("m_uuid", "UUniqueID", default=bytes(range(16))),
        Field("m_enum", "Enum", (77,), default=u32(3)),
        Field("m_flags", "BitFlags", (0,), default=u32(1)),
        Field("m_obj", "Class", (9,), container=1, storage=2),
        Field("m_map", "SerializeMap", (1, 2)),
        Field("m_none", "Unknown"),
    ]
    db.add(Class(100, "Foo", base_id=0, fields=fields), Class(200, "Bar"))
    db.add(Enum(77, "Colour", kind=0, value=1, options=[("Red", 1), ("Blue", 2)]))
    db.add(BitFlags(kind=4, options=[("A", 1), ("B", 2)]))
    return db


@pytest.mark.parametrize("data", [EMPTY, EMPTY[:5] + b"\x01" + EMPTY[6:], EMPTY + b"trailing junk"])
def test_empty_set_loads(tmp_path, data):
    assert type(load(tmp_path, data)) is qzclass.DynamicClassTable


def test_rich_database_loads(tmp_path):
    assert load(tmp_path, rich_db())


def field_error_db(**field_args) -> tuple[bytes, int]:
    """A database whose only field is built from `field_args`, and the offset of that field."""
    db = Db(strings=["Foo", "f"])
    prefix = len(bytes(db)) - 12 + 4 + 14  # strings, class count, class header
    db.add(Class(1, "Foo", fields=[Field("f", **field_args)]))
    return bytes(db), prefix


def test_field_errors_name_their_offset(tmp_path):
    data, at = field_error_db(type_id=35)
    assert load_error(tmp_path, data).args == (
        f"Found a unsupported type with id 35 at offset: {at + 14}",)
    data, at = field_error_db(type="U32", container=3)
    assert load_error(tmp_path, data).args == (
        f"Found a invalid container with id 3 at offset: {at + 15}",)
    data, at = field_error_db(type="BitInt", params=(24,), storage=3)
    assert load_error(tmp_path, data).args == (
        f'[Some("f")], Found a invalid memory storage with id 3 at offset: {at + 17}, '
        "with expected type: BitInt(24)",)


@pytest.mark.parametrize("data, text", [
    (b"", "failed to fill whole buffer"),
    (b"qzcdb", "failed to fill whole buffer"),
    (b"qzcdc\x00" + b"\x00" * 16, "invalid data"),
    (b"QZCDB", "invalid data"),
    (b"qzcdb\x02" + b"\x00" * 16, "Found a invalid mode with id 2 at offset: 6"),
    (b"qzcdb\xff", "Found a invalid mode with id 255 at offset: 6"),
    (bytes(Db().add(Enum(5, None, kind=6))), "Found a unsupported enum inner type with id 6 at offset: 27"),
    (bytes(Db().add(BitFlags(kind=9))), "Found a unsupported bitflags inner type with id 9 at offset: 23"),
    (bytes(Db().add(Class(1, fields=[Field(type="WString", default=b"\x01\x00\xd8")]))),
     "Found invalid utf16 in wstring"),
    (bytes(Db().add(Class(1, fields=[Field(type="WString", default=b"\x02\x00\xdc\x00\xd8")]))),
     "Found invalid utf16 in wstring"),
])
def test_file_errors(tmp_path, data, text):
    error = load_error(tmp_path, data)
    assert type(error) is OSError
    assert error.args == (text,) and error.errno is None


def test_every_cut_point_is_a_short_read(tmp_path):
    data = bytes(rich_db())
    for cut in range(len(data)):
        error = load_error(tmp_path, data[:cut])
        assert type(error) is OSError and error.args == ("failed to fill whole buffer",), cut
    assert load(tmp_path, data)


@pytest.mark.parametrize("data", [
    b"qzcdb\x00" + u32(0xFFFFFFFF),                                   # strings
    EMPTY[:10] + u32(0xFFFFFFFF),                                     # classes
    EMPTY[:14] + u32(0xFFFFFFFF),                                     # enums
    EMPTY[:18] + u32(0xFFFFFFFF),                                     # bit flags
    EMPTY[:14] + u32(1) + u32(5) + u32(0) + b"\x04" + u32(0) + b"\xff\xff",  # options
    EMPTY[:10] + u32(1) + u32(1) + u32(0) + u32(0) + b"\x00\xff",     # fields
])
def test_hostile_counts_fail_at_once(tmp_path, data):
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(20):
        error = load_error(tmp_path, data)
        assert type(error) is OSError and error.args == ("failed to fill whole buffer",)
    rise_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert rise_kib < 64 * 1024 or not MEMORY_MEASURED


@pytest.mark.parametrize("count_at, db, text", [
    (10, Db().add(Class(1, fields=[Field(type_id=35)])),
     "Found a unsupported type with id 35 at offset: 42"),
    (14, Db().add(Enum(5, None, kind=6)), "Found a unsupported enum inner type with id 6 at offset: 27"),
    (18, Db().add(BitFlags(kind=9)), "Found a unsupported bitflags inner type with id 9 at offset: 23"),
], ids=["classes", "enums", "bit flags"])
def test_counts_in_a_huge_sparse_file_reserve_little(tmp_path, count_at, db, text):
    # The file's size says billions of records could follow; its data ends after a bad one.
    data = bytearray(bytes(db))
    data[count_at:count_at + 4] = u32(0xFFFFFFFF)
    path = tmp_path / "sparse.cdb"
    with open(path, "wb") as f:
        f.write(data)
        f.truncate(1 << 40)
    if os.stat(path).st_blocks * 512 > 1 << 20:
        pytest.skip("the file system keeps no sparse files")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with pytest.raises(OSError) as info:
        qzclass.load_classes(str(path))
    assert type(info.value) is OSError and info.value.args == (text,)
    rise_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert rise_kib < 64 * 1024 or not MEMORY_MEASURED


def test_missing_file_and_directory(tmp_path):
    with pytest.raises(FileNotFoundError):
        qzclass.load_classes(str(tmp_path / "missing.cdb"))
    with pytest.raises(OSError) as info:
        qzclass.DynamicClassTable(str(tmp_path))
    assert type(info.value) is OSError  # a directory has no exception class of its own


@pytest.mark.parametrize("type_name, params, text", [
    ("U8", (), "U8"), ("I64", (), "I64"), ("Gid", (), "Gid"), ("BitInt", (3,), "BitInt(3)"),
    ("PointUInt", (), "PointUInt"), ("Matrix3x3", (), "Matrix3x3"), ("SizeInt", (), "SizeInt"),
    ("SizeFloat", (), "SizeFloat"), ("SizeUInt", (), "SizeUInt"), ("UUniqueID", (), "UUniqueID"),
    ("Color", (), "Color"), ("Enum", (12345,), "Enum(12345)"), ("BitFlags", (0,), "BitFlags(0)"),
    ("Class", (66561,), "Class(66561)"), ("SerializeMap", (1, 4294967295), "SerializeMap(1, 4294967295)"),
    ("SerializePair", (88457, 0), "SerializePair(88457, 0)"),
    ("TessikNameIndices", (), "TessikNameIndices"), ("RectFloat", (), "RectFloat"),
    ("RectInt", (), "RectInt"), ("RectUInt", (), "RectUInt"), ("Unknown", (), "Unknown"),
])
def test_type_ids_and_their_debug_text(tmp_path, records, type_name, params, text):
    db = Db().add(Class(1, "Foo", fields=[Field("m_x", type_name, params)]))
    data = bytes(db)
    load(tmp_path, data)
    end = len(data) - 8 - 3  # before the enum and bit-flags counts and the last 3 bytes
    assert ("DEBUG", f'Expected type of field Some("m_x") is {text} at offset: {end}') in records()


def test_field_records_are_logged(tmp_path, records):
    db = Db(strings=["a", "Foo", "a", "m_b"])  # the repeated "a" is dropped: "m_b" moves to 2
    db.add(Class(1, 1, fields=[
        Field(0, "Unknown", default=b""), Field(2, "U8"), Field(3, "U8"), Field(None, "U8")]))
    data = bytes(db)
    load(tmp_path, data)
    start = 6 + 4 + 12 + 4 + 14  # header, strings, class count, class header
    assert records() == [
        ("DEBUG", f'Reading field: Some("a") of class Some("Foo") at offset: {start + 8}'),
        ("WARNING", f"Found a field with unknown type at offset: {start + 14}"),
        ("DEBUG", f'Expected type of field Some("a") is Unknown at offset: {start + 14}'),
        ("DEBUG", f"Found a field with unknown type but has default value at offset: {start + 17}. "
                  "Skipping default value as it's impossible to read without knowing the type"),
        ("DEBUG", f'Reading field: Some("m_b") of class Some("Foo") at offset: {start + 25}'),
        ("DEBUG", f'Expected type of field Some("m_b") is U8 at offset: {start + 31}'),
        ("DEBUG", f'Reading field: None of class Some("Foo") at offset: {start + 42}'),
        ("DEBUG", f'Expected type of field None is U8 at offset: {start + 48}'),
        ("DEBUG", f'Reading field: None of class Some("Foo") at offset: {start + 59}'),
        ("DEBUG", f'Expected type of field None is U8 at offset: {start + 65}'),
    ]


@pytest.mark.parametrize("name, shown", [
    ('say "hi"\\', r'"say \"hi\"\\"'),
    ("t\tr\rn\n0\x00", r'"t\tr\rn\n0\0"'),
    ("\x01\x7f\u00a0\u00ad\u200b\u2028\ue000", r'"\u{1}\u{7f}\u{a0}\u{ad}\u{200b}\u{2028}\u{e000}"'),
    ("e\u0301 \u00e9 \u4e2d \U0001F600", '"e\\u{301} \u00e9 \u4e2d \U0001F600"'),
    (b"bad\xff", '"bad\ufffd"'),
])
def test_names_in_messages_use_the_debug_form(tmp_path, records, name, shown):
    db = Db().add(Class(1, "C", fields=[Field(name, "U8")]))
    load(tmp_path, db)
    assert records()[0][1].startswith(f"Reading field: Some({shown}) of class")
