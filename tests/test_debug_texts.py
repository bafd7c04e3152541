"""Debug texts of default values, as the conversion's warnings show them."""

from xml.sax.saxutils import quoteattr

import pytest
import qzclass

ENUM = 0x200000


@pytest.mark.parametrize("type_name, default, shown", [
    ("float", "1.5", "F32(1.5)"), ("float", "0.0001", "F32(0.0001)"), ("float", "0.00001", "F32(1e-5)"),
    ("float", "1e16", "F32(1e16)"), ("float", "-0", "F32(-0.0)"), ("float", "nan", "F32(NaN)"),
    ("float", "480", "F32(480.0)"), ("float", "-1e-7", "F32(-1e-7)"),
    ("double", "1.5e300", "F64(1.5e300)"), ("double", "1e-100", "F64(1e-100)"),
    ("double", "0.5", "F64(0.5)"), ("double", "0.1", "F64(0.1)"), ("double", "-inf", "F64(-inf)"),
    ("bool", "x", "Bool(true)"), ("bool", "0", "Bool(false)"),
    ("u64", "18446744073709551615", "U64(18446744073709551615)"), ("s64", "-5", "I64(-5)"),
    ("gid", "abcd42", "Gid(42)"), ("bi3", "7", "BitInt(7)"),
    ("std::string", 'a"b\\c\td\ne', 'String("a\\"b\\\\c\\td\\ne")'),
    ("std::wstring", "abc", 'WString("abc")'),
    ("std::string", "\u00e9\u0301\u00a0\u200b", 'String("\u00e9\\u{301}\\u{a0}\\u{200b}")'),
    ("class Vector3D", "", "Vector3D(Vector3D { x: 0.0, y: 0.0, z: 0.0 })"),
    ("class Color", "", "Color(Color { r: 0, g: 0, b: 0, a: 0 })"),
    ("class Rect<int>", "", "RectInt(RectInt { left: 0, top: 0, right: 0, bottom: 0 })"),
])
def test_dropped_defaults_are_shown_in_debug_form(tmp_path, records, type_name, default, shown):
    src, out = tmp_path / "d.xml", tmp_path / "d.cdb"
    src.write_text(f'<Defs><Class Name="C"><Property Name="f" Type={quoteattr(type_name)} '
                   f'Flags="{ENUM}" Default={quoteattr(default)}/></Class></Defs>', encoding="utf-8")
    qzclass.convert_xml_to_cdb(str(src), str(out))
    assert ("WARNING", 'Found a default value that is not an integer for an enum field Some("f") '
            f"on class Some(\"C\"), instead it is: {shown}. Ignoring the default value. "
            "Please report this to the developer.") in records()
