"""Type names as the definition files write them, seen through conversion."""

from xml.sax.saxutils import quoteattr

import pytest
import qzclass

from cdb_writer import parse_file

orv, light = qzclass.orv_hash_string, qzclass.light_hash_string

EXACT = {
    "Unknown": "bf4 bf8 buf4 buf8 bf16 buf16", "U8": "u8", "I8": "s8 char", "U16": "u16 wchar_t",
    "I16": "s16 short", "U32": "u32 ul32", "I32": "s32 int sl32 long", "U64": "u64",
    "I64": "s64 __int64", "F32": "f32 float", "F64": "f64 double", "Bool": "bool", "Gid": "gid",
    "TessikNameIndices": "TessikNameIndices",
}
SPACED = {
    "unsigned char": "U8", "unsigned short": "U16", "unsigned int": "U32", "unsigned long": "U32",
    "unsigned __int64": "U64", "std::string": "String", "std::wstring": "WString",
    "class Euler": "Unknown", "class Quaternion": "Unknown", "class Vector3D": "Vector3D",
    "class Point<float>": "PointFloat", "class Point<int>": "PointInt",
    "class Point<unsigned int>": "PointUInt", "class Rect<float>": "RectFloat",
    "class Rect<int>": "RectInt", "class Rect<unsigned int>": "RectUInt",
    "class Matrix3x3": "Matrix3x3", "class Size<int>": "SizeInt", "class Size<float>": "SizeFloat",
    "class Size<unsigned int>": "SizeUInt", "class UUniqueID": "UUniqueID", "class Color": "Color",
}


def field_types(tmp_path, names, mode=qzclass.Mode.Orvane):
    props = "".join(f"<Property Name={quoteattr(f'f{i}')} Type={quoteattr(n)}/>" for i, n in enumerate(names))
    src, out = tmp_path / "t.xml", tmp_path / "t.cdb"
    src.write_text(f'<Defs><Class Name="C">{props}</Class></Defs>', encoding="utf-8")
    qzclass.convert_xml_to_cdb(str(src), str(out), mode)
    (cls,) = parse_file(out)["classes"].values()
    return [(f["type"], f["params"]) for f in cls["fields"]]


def test_exact_names(tmp_path):
    table = [(n, kind) for kind, names in EXACT.items() for n in names.split()] + list(SPACED.items())
    table += [(f"bi{d}", "BitInt") for d in range(1, 8)] + [(f"bui{d}", "BitInt") for d in range(1, 8)]
    got = field_types(tmp_path, [n for n, _ in table])
    assert [t for t, _ in got] == [kind for _, kind in table]
    bit_counts = [p for (t, p), (n, _) in zip(got, table) if t == "BitInt"]
    assert bit_counts == [(d,) for d in range(1, 8)] * 2


@pytest.mark.parametrize("mode, h", [(qzclass.Mode.Orvane, orv), (qzclass.Mode.Tessik, light)])
def test_prefixes_and_their_hashes(tmp_path, mode, h):
    cases = [
        ("s24", ("BitInt", (24,))), ("u24", ("BitInt", (24,))),
        ("unsigned  int", ("Unknown", ())), ("Unsigned int", ("Unknown", ())),
        ("class Eulerx", ("Class", (h("class Eulerx"),))), ("struct Foo", ("Class", (h("struct Foo"),))),
        ("class Foo<int, float>", ("Class", (h("class Foo<int, float>"),))),
        ("enum ", ("Enum", (h("enum "),))), ("enum", ("Unknown", ())),
        ("SerializePair<int, float>", ("SerializePair", (h("int"), h("float")))),
        ("SerializePair<int,>", ("SerializePair", (h("int"), 0))),
        ("SerializePair<\u3000int\u3000, float\t>", ("SerializePair", (h("int"), h("float")))),
        ("SerializeMap<std::string, class Foo>", ("SerializeMap", (h("std::string"), h("class Foo")))),
        ("SerializePair<int,float,bool>", ("Unknown", ())), ("SerializePair<int>", ("Unknown", ())),
        ("SerializePair<", ("Unknown", ())), ("SerializeMap", ("Unknown", ())),
        ("SerializePair\u00e9a,b>", ("Unknown", ())), ("SerializeMap<a,b\u00e9", ("Unknown", ())),
        ("bi0", ("Unknown", ())), ("bi8", ("Unknown", ())), ("bui8", ("Unknown", ())),
    ]
    assert field_types(tmp_path, [n for n, _ in cases], mode) == [want for _, want in cases]
