import math
import struct

import pytest

from xml_defs import BITS, ENUM, LIGHT, ORV, convert, convert_error, field_in, warnings_and_errors


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def default_of(tmp_path, type_text, text, **kwargs):
    return field_in(f'<Property Name="f" Type="{type_text}" Default="{text}"/>', tmp_path,
                    **kwargs)["default"]


@pytest.mark.parametrize("type_text, text, expected", [
    ("u8", "12", b"\x0c"),
    ("u8", "256", b"\x00"),
    ("u8", "-1", b"\x00"),
    ("u8", "+7", b"\x07"),
    ("u8", " 7", b"\x00"),
    ("u8", "+", b"\x00"),
    ("unsigned short", "65535", b"\xff\xff"),
    ("unsigned int", "4294967295", u32(0xFFFFFFFF)),
    ("unsigned __int64", "18446744073709551615", b"\xff" * 8),
    ("u64", "18446744073709551616", b"\x00" * 8),
    ("s16", "-128", struct.pack("<h", -128)),
    ("short", "-32769", b"\x00\x00"),
    ("int", "-2147483648", struct.pack("<i", -2 ** 31)),
    ("long", "2147483648", b"\x00" * 4),
    ("__int64", "-9223372036854775808", struct.pack("<q", -2 ** 63)),
    # A char default is the first byte of the text.
    ("char", "-128", b"-"),
    ("s8", "5", b"5"),
    ("char", "", b"\x00"),
    ("char", "\u00e9", b"\xc3"),
    ("float", "1e3", struct.pack("<f", 1000)),
    ("float", "1,5", b"\x00" * 4),
    ("float", ".5", struct.pack("<f", 0.5)),
    ("f32", "+2.5E-1", struct.pack("<f", 0.25)),
    ("float", "7.", struct.pack("<f", 7)),
    ("float", "-Infinity", struct.pack("<f", -math.inf)),
    ("float", "inf", struct.pack("<f", math.inf)),
    ("float", "1e39", struct.pack("<f", math.inf)),
    ("float", "-1e-50", struct.pack("<f", -0.0)),
    ("float", "1e", b"\x00" * 4),
    ("float", "0x10", b"\x00" * 4),
    ("float", " 1", b"\x00" * 4),
    # Rounded once, to single precision: through a double this would give 1.0.
    ("float", "1.0000000596046447753906250000001", u32(0x3F800001)),
    ("double", "0.1", struct.pack("<d", 0.1)),
    ("f64", "-1e400", struct.pack("<d", -math.inf)),
    ("bool", "true", b"\x01"),
    ("bool", "false", b"\x01"),
    ("bool", "1", b"\x01"),
    ("bool", "00", b"\x01"),
    ("bool", "0", b"\x00"),
    ("bool", "", b"\x00"),
    ("std::string", "a&amp;b&lt;", b"a&b<"),
    ("std::string", "", b""),
    ("std::wstring", "h\u00e9\U0001F600", "h\u00e9\U0001F600".encode("utf-16-le")),
    ("gid", "abcd123", struct.pack("<Q", 123)),
    ("gid", "abcd", b"\x00" * 8),
    ("gid", "ab", b"\x00" * 8),
    ("gid", "abc\u00e95", b"\x00" * 8),
    ("gid", "\u00e9ab5", struct.pack("<Q", 5)),
    ("bui3", "7", struct.pack("<Q", 7)),
    ("bi5", "x", b"\x00" * 8),
    ("s24", "18446744073709551615", b"\xff" * 8),
    ("class Vector3D", "1.0,2.0,3.0", b"\x00" * 12),
    ("class Color", "255", b"\x00" * 4),
    ("class Matrix3x3", "1", b"\x00" * 36),
    ("class UUniqueID", "x", b"\x00" * 16),
    ("class Rect&lt;unsigned int&gt;", "1", b"\x00" * 16),
    ("enum E", "7", b"\x00" * 4),
    ("class Foo", "1", None),
    ("unsigned __int128", "1", None),
    ("SerializePair&lt;int, float&gt;", "1", None),
    ("TessikNameIndices", "1", None),
])
def test_default_by_type(tmp_path, type_text, text, expected):
    assert default_of(tmp_path, type_text, text) == expected


@pytest.mark.parametrize("text, sign", [("nan", 0), ("-NaN", 1), ("+nAn", 0)])
def test_nan_default(tmp_path, text, sign):
    (value,) = struct.unpack("<f", default_of(tmp_path, "float", text))
    assert math.isnan(value) and math.copysign(1, value) == (-1 if sign else 1)


@pytest.mark.parametrize("type_text, flags, text, bitflags, expected", [
    # Integer defaults become enum numbers of their own kind: on a bit-flags field they are
    # then written 4 bytes wide, zero- or sign-extended by that kind.
    ("u8", BITS, "200", True, u32(200)),
    ("s16", BITS, "-2", True, u32(-2)),
    ("s16", BITS | ENUM, "-2", True, u32(-2)),
    ("unsigned short", ENUM, "300", False, struct.pack("<H", 300)),
    ("enum E", ENUM, "9", False, u32(0)),
    ("int", 0, "5", False, struct.pack("<i", 5)),
    ("float", 0, "1.5", False, struct.pack("<f", 1.5)),
])
def test_flagged_integer_defaults_become_enum_numbers(tmp_path, records, type_text, flags, text,
                                                      bitflags, expected):
    options = "<Enum/>" if bitflags else ""
    field = field_in(f'<Property Name="f" Type="{type_text}" Flags="{flags}" Default="{text}">'
                     f"{options}</Property>", tmp_path)
    assert (field["type"] == "BitFlags", field["default"]) == (bitflags, expected)
    assert warnings_and_errors(records) == []


BITFLAG_WORDING = "Found a default value that is not an integer for a bitflag field {} on class {}, instead it is: {}. Ignoring the default value. Please report this to the developer."
ENUM_WORDING = "Found a default value that is not an integer for an enum field {} on class {}, instead it is: {}. Ignoring the default value. Please report this to the developer."


@pytest.mark.parametrize("class_attrs, type_text, flags, text, wording, args", [
    ('Name="Foo"', "float", BITS | ENUM, "1.5", BITFLAG_WORDING,
     ('Some("m_speed")', 'Some("Foo")', "F32(1.5)")),
    ('Name="Foo"', "std::string", ENUM, 'a"b', ENUM_WORDING,
     ('Some("m_speed")', 'Some("Foo")', 'String("a\\"b")')),
    ("", "u64", ENUM, "5", ENUM_WORDING, ('Some("m_speed")', "None", "U64(5)")),
    ('Name="Foo"', "class Vector3D", BITS, "", BITFLAG_WORDING,
     ('Some("m_speed")', 'Some("Foo")', "Vector3D(Vector3D { x: 0.0, y: 0.0, z: 0.0 })")),
    ('Name="Foo"', "bool", ENUM, "1", ENUM_WORDING,
     ('Some("m_speed")', 'Some("Foo")', "Bool(true)")),
])
def test_other_flagged_defaults_are_dropped_with_a_warning(tmp_path, records, class_attrs,
                                                           type_text, flags, text, wording, args):
    db = convert(tmp_path, f'<Class {class_attrs}><Property Name="m_speed" Type="{type_text}" '
                           f'Flags="{flags}" Default=\'{text}\'/></Class>')
    (cls,) = db["classes"].values()
    assert cls["fields"][0]["default"] is None
    assert ("WARNING", wording.format(*args)) in records()


def test_enum_options_values_and_references(tmp_path):
    db = convert(tmp_path, """
        <Class Name="A">
          <Property Name="e" Type="enum Color" Flags="2097152">
            <Enum Name="enum Color" Extra="x">
              <Option Name="A" Value="1"/>
              <Option Name="B" Value="A"/>
              <Option Value="-3" Name="C"/>
              <Option Name="D" Value="+5"/>
              <Option Name="E"/>
              <Junk Name="J" Value="9"/>
              <Option Name="F" Value="B"/>
            </Enum>
          </Property>
        </Class>""")
    (enum,) = db["enums"].values()
    assert db["enums"] == {ORV("enum Color"): dict(
        name=b"enum Color", kind=4, value=0,
        options=[(b"A", 1), (b"B", 1), (b"C", 0xFFFFFFFD), (b"D", 5), (b"E", 0), (b"F", 1)])}
    assert b"J" not in db["strings"]


def test_enum_option_reference_that_resolves_nowhere_fails_the_write(tmp_path):
    error = convert_error(tmp_path, '<Class Name="A"><Property Name="e" Type="enum E">'
                                    '<Enum Name="enum E"><Option Name="x" Value="2147483648"/>'
                                    "</Enum></Property></Class>")
    assert error.args[0].startswith('No matches found for enum value Some("2147483648") at offset: ')


def test_which_enum_elements_are_option_lists(tmp_path):
    db = convert(tmp_path, """
        <Enum Name="enum Early"><Option Name="early"/></Enum>
        <Class Name="A">
          <Property Name="i" Type="int"/>
          <Enum Name="enum NotForInt"><Option Name="n1"/></Enum>
          <Property Name="e" Type="enum Color"/>
          <Note/>
          <Enum Name="enum Color"><Option Name="red"/></Enum>
          <Property Name="again" Type="enum Color">
            <Enum Name="enum Color"><Option Name="blue" Value="2"/></Enum>
          </Property>
        </Class>
        <Class Name="B"><Property Name="x" Type="enum X"><Enum/></Property></Class>
        <Class Name="C"><Property Name="y" Type="enum Y"><Enum Other="1"><Option/></Enum></Property></Class>
        """)
    # A sibling Enum serves the last field; the first definition of a name wins and a repeated
    # one leaves no trace; unnamed enums share id 0, the later one remaining.
    assert {e["name"]: e["options"] for e in db["enums"].values()} == {
        b"enum Color": [(b"red", 0)], None: [(None, 0)]}
    assert 0 in db["enums"]
    for name in (b"early", b"enum Early", b"n1", b"enum NotForInt", b"blue"):
        assert name not in db["strings"]


def test_enum_ids_follow_the_mode(tmp_path):
    import qzclass
    db = convert(tmp_path, '<Class Name="A"><Property Name="e" Type="enum E">'
                           '<Enum Name="enum E"><Option Name="x" Value="1"/></Enum>'
                           "</Property></Class>", mode=qzclass.Mode.Tessik)
    assert list(db["enums"]) == [LIGHT("enum E")]


@pytest.mark.parametrize("type_text, text, expected", [
    ("u8", "255", 255),
    ("u8", "+7", 7),
    ("s8", "-128", 0xFFFFFF80),
    ("unsigned short", "65535", 0xFFFF),
    ("s16", "-1", 0xFFFFFFFF),
    ("int", "-2147483648", 0x80000000),
    # The all-bits mask of an unsigned field, as the files write it.
    ("unsigned int", "-2147483648", 0xFFFFFFFF),
    ("unsigned int", "4294967295", 0xFFFFFFFF),
    # Texts that are no number of the kind name the option of that name.
    ("u8", "256", None),
    ("s8", "128", None),
    ("unsigned int", "-1", None),
    ("u32", "0x10", None),
    ("int", "2147483648", None),
])
def test_bitflags_option_values_take_the_field_kind(tmp_path, type_text, text, expected):
    db = convert(tmp_path, f'<Class Name="A"><Property Name="f" Type="{type_text}" Flags="1048576">'
                           f'<Enum Name="ignored"><Option Name="{text}" Value="3"/>'
                           f'<Option Name="x" Value="{text}"/></Enum></Property></Class>')
    assert db["bit_flags"] == [dict(kind=4, value=0, options=[
        (text.encode(), 3), (b"x", 3 if expected is None else expected)])]
    assert b"ignored" not in db["strings"]


def test_bitflags_lists_are_appended_and_the_field_points_at_its_last(tmp_path):
    db = convert(tmp_path, """
        <Class Name="A">
          <Property Name="f" Type="u8" Flags="1048576"><Enum/></Property>
          <Property Name="g" Type="enum E" Flags="3145728">
            <Enum Name="enum E"><Option Name="a"/></Enum>
            <Enum><Option Name="b"/></Enum>
          </Property>
        </Class>""")
    (cls,) = db["classes"].values()
    # BITS is tested first, so an enum-typed field with it gets bit-flags lists, not an enum.
    assert [(f["type"], f["params"]) for f in cls["fields"]] == [("BitFlags", (0,)),
                                                                  ("BitFlags", (2,))]
    assert [b["options"] for b in db["bit_flags"]] == [[], [(b"a", 0)], [(b"b", 0)]]
    assert db["enums"] == {}
