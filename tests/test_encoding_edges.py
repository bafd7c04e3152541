"""Texts at the edges of their encodings: JSON string escapes, the characters XML text escapes
or refuses, UTF-8 checks and replacement, and UTF-16 in the class database and in object files. Expected texts come from Python's own
codecs."""

import json
import struct

import pytest
import qzclass

from cdb_writer import Class, Db, Field, parse_file, u8
from export_helpers import VECTOR, field, tables  # noqa: F401
from mapdata_writers import nav_file, poi_data, zone_map_data
from object_fixtures import reading  # noqa: F401
from object_writer import Writer
from xml_defs import convert

# Every character a JSON string must escape.
SPECIALS = ['"', "\\"] + [chr(c) for c in range(0x20)]


def escape_cases(filler: str, specials=SPECIALS) -> list[str]:
    """Each special character at each position of texts of 1 to 40 fillers, runs of it, and the
    fillers alone: the writer checks short texts whole and longer ones a word at a time."""
    cases = [filler * n for n in range(41)]
    for special in specials:
        cases += [special * n for n in range(1, 41)]
        for n in range(1, 41):
            cases += [filler * at + special + filler * (n - at - 1) for at in range(n)]
    return cases


@pytest.mark.parametrize("filler", ["a", "\x7f", "\u00e9"])
def test_json_strings_escape_every_special_character_anywhere(file_parser, filler):
    names = escape_cases(filler)
    nav = file_parser(qzclass.parse_nav)(nav_file(zone_map_data(names, [])))
    # The parse refuses any control character left raw.
    assert [node["zone_name"] for node in json.loads(nav.to_json())["nodes"]] == names


# Every character XML 1.0 does not allow in a document, and the characters the XML writer must
# look at but may write: those it escapes in text, and those it checks and lets through.
XML_REFUSED = [chr(c) for c in range(0x20) if chr(c) not in "\t\n\r"] + ["\ufffe", "\uffff"]
XML_WRITTEN = ["&", "<", ">", '"', "'", "\t", "\n", "\r", "\ufffd", "\ufeff"]


def xml_text(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


@pytest.mark.parametrize("filler", ["a", "\x7f", "\u00e9"])
def test_xml_text_escapes_every_special_character_anywhere(tables, filler):
    texts = escape_cases(filler, XML_WRITTEN)
    obj = tables.object(field("f", "WString", container=VECTOR), values={"f": texts})
    lines = "".join(f"\n    <f>{xml_text(t)}</f>" if t else "\n    <f />" for t in texts)
    assert obj.to_xml() == f'<Objects>\n  <Class Name="X">{lines}\n  </Class>\n</Objects>'


@pytest.mark.parametrize("filler", ["a", "\x7f", "\u00e9"])
def test_xml_text_refuses_every_character_xml_does_not_allow_anywhere(tables, filler):
    obj = tables.object(field("f", "WString"))
    written = []
    for text in escape_cases(filler, XML_REFUSED)[41:]:  # past the fillers alone
        obj.f = text
        try:
            written.append((text, obj.to_xml()))
        except ValueError as error:
            assert "holds a character that XML does not allow" in str(error)
    assert written == []


def h(text: str) -> bytes:
    return bytes.fromhex(text)


# The first and last sequence of each range of the grammar, and what lies just outside them.
UTF8_EDGES = [h(x) for x in (
    "7f c280 dfbf e0a080 e0bfbf e18080 ecbfbf ed8080 ed9fbf ee8080 efbfbf f0908080 f0bfbfbf "
    "f1808080 f3bfbfbf f4808080 f48fbfbf "
    # Stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF, bytes never used.
    "80 bf c080 c1bf e08080 e09fbf eda080 edbfbf f0808080 f08fbfbf f4908080 f5808080 f8 fe ff "
    # A lead byte followed by what cannot continue it.
    "c27f c2c0 e0a07f e1c080 f09080c0 "
    # Cut short at the end of the text.
    "c2 e0 e0a0 ed9f f0 f090 f09080 f48fbf").split()]


def placed(sequence: bytes) -> list[bytes]:
    """The sequence after every number of ASCII bytes up to a word and more, at the end of the
    text and before more ASCII."""
    return [b"p" * k + sequence + tail for k in range(10) for tail in (b"", b"t" * 9)]


def check_text(data: bytes) -> str | None:
    try:
        data.decode()
    except UnicodeDecodeError as error:
        if error.reason == "unexpected end of data":
            return f"incomplete utf-8 byte sequence from index {error.start}"
        return f"invalid utf-8 sequence of {error.end - error.start} bytes from index {error.start}"
    return None


UTF8_TEXTS = [text for sequence in UTF8_EDGES for text in placed(sequence)]


def test_utf8_edges_in_checked_texts(file_parser):
    parse = file_parser(qzclass.parse_poi)
    for data in UTF8_TEXTS:
        expected = check_text(data)
        if expected is None:
            assert json.loads(parse(poi_data(zone_names=[data])).to_json())["zone_names"] == [
                data.decode()]
        else:
            assert parse.error(poi_data(zone_names=[data])) == expected, data


def test_utf8_edges_in_replaced_texts(file_parser):
    nav = file_parser(qzclass.parse_nav)(nav_file(zone_map_data(UTF8_TEXTS, [])))
    assert [node["zone_name"] for node in json.loads(nav.to_json())["nodes"]] == [
        data.decode("utf-8", "replace") for data in UTF8_TEXTS]


def units(*values: int) -> bytes:
    return struct.pack(f"<{len(values)}H", *values)


def wide_db(default_units: bytes) -> Db:
    field = Field("m_wide", "WString", field_id=5,
                  default=u8(len(default_units) // 2) + default_units)
    return Db().add(Class(1, "A", fields=[field]))


# Around the edges of the basic plane and of the two surrogate ranges, between other units.
VALID_UTF16 = [units(*u) for u in (
    (0xD7FF,), (0xE000,), (0xFFFF,), (0x41, 0xFFFF, 0x42),
    (0xD800, 0xDC00), (0xD800, 0xDFFF), (0xDBFF, 0xDC00), (0xDBFF, 0xDFFF),
    (0x41, 0xDBFF, 0xDFFF, 0xD800, 0xDC00, 0x42))]
INVALID_UTF16 = [units(*u) for u in (
    (0xD800,), (0xDBFF,), (0xDC00,), (0xDFFF,), (0x41, 0xDBFF), (0xDBFF, 0x41),
    (0xD800, 0xD800), (0xDBFF, 0xE000), (0xDC00, 0xD800), (0xDC00, 0xDC00), (0xDFFF, 0xDFFF),
    (0xD800, 0xD7FF))]


@pytest.mark.parametrize("wide", VALID_UTF16)
def test_utf16_edges_read_and_write_back(tmp_path, wide):
    # The reader turns the units into text, and the merge writes that text as UTF-16 again.
    out = tmp_path / "merged.cdb"
    qzclass.merge_cdb_defs(wide_db(wide).write(tmp_path / "client.cdb"),
                           Db().write(tmp_path / "server.cdb"), str(out))
    (field,) = parse_file(out)["classes"][1]["fields"]
    assert field["default"] == wide


@pytest.mark.parametrize("wide", INVALID_UTF16)
def test_unpaired_surrogates_fail_the_read(tmp_path, wide):
    path = wide_db(wide).write(tmp_path / "bad.cdb")
    with pytest.raises(OSError, match="^Found invalid utf16 in wstring$"):
        qzclass.load_classes(path)


def wide_object(wide: bytes) -> bytes:
    w = Writer()
    return bytes(w.obj(1, w.field(5, "WString", wide)))


@pytest.mark.parametrize("wide", VALID_UTF16)
def test_utf16_edges_in_object_files(reading, wide):
    r = reading(Db().add(Class(1, "A", fields=[Field("m_wide", "WString", field_id=5)])))
    assert r.raw(wide_object(wide)).m_wide == wide.decode("utf-16-le")


@pytest.mark.parametrize("wide", INVALID_UTF16)
def test_unpaired_surrogates_fail_an_object_read(reading, wide):
    r = reading(Db().add(Class(1, "A", fields=[Field("m_wide", "WString", field_id=5)])))
    assert r.error(wide_object(wide), True) == "Failed to convert string from bytes"


@pytest.mark.parametrize("text", ["\ud7ff", "\ue000", "\ufffd", "\U00010000", "\U0010ffff",
                                  "a\U00010000\U0010fc00\U000103ffb"])
def test_utf16_edges_written_from_xml(tmp_path, text):
    refs = "".join(f"&#x{ord(c):x};" for c in text)
    db = convert(tmp_path, f'<Class Name="A"><Property Name="w" Type="std::wstring" '
                           f'Default="{refs}"/></Class>')
    (cls,) = db["classes"].values()
    assert cls["fields"][0]["default"] == text.encode("utf-16-le")
