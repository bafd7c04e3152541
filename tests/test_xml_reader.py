import re
import struct
from xml.sax.saxutils import quoteattr

import pytest
import qzclass

from cdb_writer import parse_file
from xml_defs import (BITS, LIGHT, ORV, class_named, convert, convert_error, convert_text,
                      field_in, warnings_and_errors)


@pytest.mark.parametrize("mode", [None, qzclass.Mode.Orvane, qzclass.Mode.Tessik])
def test_classes_and_fields_are_named_and_hashed_by_mode(tmp_path, mode):
    tessik = mode == qzclass.Mode.Tessik
    h = LIGHT if tessik else ORV
    db = convert(tmp_path, """
        <Class Name="class Foo" Base="class Bar" Other="x">
          <Property Name="abc" Type="int" Flags="+1048576" Container="List" Note="ignored"/>
          <Property Name="m_e" Type="enum Color" Flags="4294967295" Container="Vector"/>
          <Property Name="m_s" Type="std::string" Container="Static"/>
        </Class>
        <Class Name="Baz" Base=""/>""", mode)
    assert db["mode"] == (1 if tessik else 0)
    foo = class_named(db, "class Foo", h)
    assert (foo["base_id"], foo["server_only"]) == (h("class Bar"), 0)
    abc, m_e, m_s = foo["fields"]
    assert abc == dict(field_id=386981051 if tessik else 193574420, name=b"abc", flags=BITS,
                       server_only=0, type="I32", params=(), container=2, storage=0,
                       default=None)
    assert (m_e["type"], m_e["params"], m_e["flags"], m_e["container"]) == (
        "Enum", (h("enum Color"),), 0xFFFFFFFF, 1)
    assert m_e["field_id"] == (h("enum Color") + LIGHT("m_e")) & 0xFFFFFFFF
    assert (m_s["type"], m_s["container"]) == ("String", 0)
    assert class_named(db, "Baz", h) == dict(name=b"Baz", base_id=0, server_only=0, fields=[])
    # Base names are hashed, never kept.
    assert db["strings"] == [b"class Foo", b"abc", b"m_e", b"m_s", b"Baz"]
    assert qzclass.load_classes(db["path"])


@pytest.mark.parametrize("attrs, default", [
    ('Name="a" Type="int" Default="5"', struct.pack("<i", 5)),
    ('Name="a" Default="5" Type="int"', None),
    ('Default="5" Name="a" Type="int"', None),
    ('Name="a" Type="int" Default="5" Pointer="x"', struct.pack("<i", 5)),
])
def test_default_is_read_for_the_type_known_at_that_point(tmp_path, attrs, default):
    assert field_in(f"<Property {attrs}/>", tmp_path)["default"] == default


@pytest.mark.parametrize("type_text, before, after, storage, type_name, param_text", [
    ("class SharedPointer<class Foo>", "", "", 2, "Class", "class Foo"),
    ("class SharedPointer<class SharedPointer<class Foo>>", "", "", 2, "Class", "class Foo"),
    # The wrapper's closing brackets all go, the inner type's with them.
    ("class SharedPointer<class Point<int>>", "", "", 2, "Class", "class Point<int"),
    ("class SharedPointer<class Foo>", 'Pointer="1"', "", 2, "Class", "class Foo"),
    ("class SharedPointer<class Foo>", "", 'Pointer="1"', 2, "Class", "class Foo"),
    ("char**", "", "", 1, "I8", None),
    ("class Point<float>*", "", "", 1, "PointFloat", None),
    ("int", "", 'Pointer="0"', 1, "I32", None),
    ("int", 'Pointer="false"', "", 1, "I32", None),
    ("class Foo<int, float>", "", "", 0, "Class", "class Foo<int, float>"),
    ("struct Foo", "", "", 0, "Class", "struct Foo"),
    ("SerializePair<int, class Foo>", "", "", 0, "SerializePair", None),
])
def test_pointer_decoration(tmp_path, type_text, before, after, storage, type_name, param_text):
    field = field_in(f'<Property Name="f" {before} Type={quoteattr(type_text)} {after}/>', tmp_path)
    assert (field["storage"], field["type"]) == (storage, type_name)
    if param_text is not None:
        assert field["params"] == (ORV(param_text),)
    if type_name == "SerializePair":
        assert field["params"] == (ORV("int"), ORV("class Foo"))
    # The id hashes the type text as written, decoration included.
    assert field["field_id"] == (ORV(type_text) + LIGHT("f")) & 0xFFFFFFFF


@pytest.mark.parametrize("type_text, shown", [
    ("unsigned __int128", '"unsigned __int128"'),
    ("", '""'),
    ("Unsigned int*", '"Unsigned int"'),
    ("Tab\t", '"Tab\\t"'),
])
def test_unknown_type_is_kept_as_unknown_with_a_warning(tmp_path, records, type_text, shown):
    field = field_in(f'<Property Name="f" Type={quoteattr(type_text)} Default="1"/>', tmp_path)
    assert (field["type"], field["params"], field["default"]) == ("Unknown", (), None)
    assert field["field_id"] == (ORV(type_text) + LIGHT("f")) & 0xFFFFFFFF
    assert warnings_and_errors(records) == [("WARNING", f"Have not yet handled: {shown}")]


def test_field_without_type_has_id_zero(tmp_path):
    field = field_in('<Property Name="f" Flags="1"/>', tmp_path)
    assert (field["type"], field["field_id"], field["flags"]) == ("Unknown", 0, 1)


FIRST = '<Class Name="Done"><Property Name="ok" Type="int"/></Class>'


@pytest.mark.parametrize("body, text", [
    ('<Property Name="f" Flags="0x100000"/>', "Not a valid u32 value."),
    ('<Property Name="f" Flags="-1"/>', "Not a valid u32 value."),
    ('<Property Name="f" Flags=""/>', "Not a valid u32 value."),
    ('<Property Name="f" Flags="4294967296"/>', "Not a valid u32 value."),
    ('<Property Name="f" Flags=" 1"/>', "Not a valid u32 value."),
    ('<Property Name="f" Container="vector"/>', "vector is not a handled container type"),
    ('<Property Name="f" Container=""/>', " is not a handled container type"),
    ('<Property Type="int" Name="abc"/>', "Somehow the type's name entry is missing for type int."),
    ('<Property Type="char*"/>', "Somehow the type's name entry is missing for type char*."),
    ('<Property Name="f" Type="u64" Flags="1048576"><Enum><Option Name="x"/>'
     '<Option Name="y" Value="1"/></Enum></Property>', "Invalid enum type? on 1 on class A"),
    ('<Property Name="f" Type="float" Flags="1048576"/><Enum><Option Value="x"/></Enum>',
     "Invalid enum type? on x on class A"),
    # The second list of a field finds it a BitFlags field already.
    ('<Property Name="f" Type="u8" Flags="1048576"><Enum><Option Value="1"/></Enum>'
     '<Enum><Option Name="y"/><Option Value="2"/></Enum></Property>',
     "Invalid enum type? on 2 on class A"),
])
def test_invalid_data_fails_the_whole_read(tmp_path, records, body, text):
    error = convert_error(tmp_path, f'{FIRST}<Class Name="A">{body}</Class>')
    assert (type(error), error.args) == (OSError, (text,))
    assert records() == []


def test_invalid_enum_type_names_an_unnamed_class(tmp_path):
    error = convert_error(tmp_path, '<Class><Property Name="f" Type="class Foo" Flags="1048576">'
                                    '<Enum><Option Value="7"/></Enum></Property></Class>')
    assert error.args == ("Invalid enum type? on 7 on class Unknown Class",)


def test_later_class_of_the_same_name_replaces_the_earlier(tmp_path):
    db = convert(tmp_path, '<Class Name="A"><Property Name="x" Type="int"/></Class>'
                           '<Class Name="A" Base="B"><Property Name="y" Type="u8"/></Class>')
    (cls,) = db["classes"].values()
    assert (cls["base_id"], [f["name"] for f in cls["fields"]]) == (ORV("B"), [b"y"])


def test_class_without_name(tmp_path, records):
    db = convert(tmp_path, '<Class Base="B"><Property Name="x" Type="int"/></Class>'
                           '<Class Name=""/>')
    # The unnamed class and the one with the empty name share id 0; the later one remains.
    assert db["classes"] == {0: dict(name=b"", base_id=0, server_only=0, fields=[])}
    assert warnings_and_errors(records) == [("WARNING", "found a class with no name? how odd.")]
    db = convert(tmp_path, '<Class Base="B"><Property Name="x" Type="int"/></Class>', name="2.xml")
    assert db["classes"][0]["name"] == None
    assert db["classes"][0]["base_id"] == ORV("B")


def test_fields_gather_until_a_class_ends(tmp_path):
    db = convert(tmp_path, """
        <Property Name="early" Type="int"/>
        <Class Name="A"><Group><Property Name="a" Type="int"/></Group></Class>
        <class Name="lower"><Property Name="p" Type="bool"/></class>
        <Class Name="B"/>
        <Property Name="late" Type="int"/>""")
    fields = {c["name"]: [f["name"] for f in c["fields"]] for c in db["classes"].values()}
    # A class start adds to what is gathered; a lower-case "class" is no class; a field after
    # the last class end belongs to no class.
    assert fields == {b"A": [b"early", b"a"], b"B": [b"p"]}
    assert b"lower" not in db["strings"]


def test_field_without_name_is_kept_with_an_error_record(tmp_path, records):
    db = convert(tmp_path, '<Class Name="Foo"><Property Flags="1"/></Class>'
                           '<Property Container="List"/><Class/>')
    assert warnings_and_errors(records) == [
        ("ERROR", 'found a field with no name? the class name is: "Foo"'),
        ("ERROR", 'found a field with no name? the class name is: "Unknown Class"'),
        ("WARNING", "found a class with no name? how odd."),
    ]
    assert db["classes"][ORV("Foo")]["fields"][0]["name"] == None
    assert db["classes"][0]["fields"][0]["container"] == 2


def test_names_are_local_and_markup_besides_tags_is_ignored(tmp_path):
    db = convert(tmp_path, """
        <!-- <Class Name="Commented"/> -->
        <?skip <Class Name="Instruction"/>?>
        <d:Class xmlns:d="urn:defs" d:Name="A" xml:lang="en">
          text <![CDATA[<Class Name="Data"/>]]>
          <d:Property Name="x" d:Type="int" Default="&#49;&amp;"/>
        </d:Class>""")
    (cls,) = db["classes"].values()
    assert cls["name"] == b"A"
    assert cls["fields"][0]["default"] == struct.pack("<i", 0)  # "1&" is no number
    assert db["strings"] == [b"A", b"x"]


def test_entities_in_values_are_resolved(tmp_path):
    db = convert(tmp_path, '<Class Name="&name;&#x41;&lt;"><Property Name="s" Type="std::string" '
                           'Default="&amp;lt;&name;"/></Class>',
                 prolog='<!DOCTYPE Definitions [<!ENTITY name "Foo&#38;#38;">]>')
    (cls,) = db["classes"].values()
    assert cls["name"] == b"Foo&A<"
    assert cls["fields"][0]["default"] == b"&lt;Foo&"


@pytest.mark.parametrize("entity, value, name", [
    # White space in a replacement text stands as a blank in a value, as it would written there,
    ('"a&#9;b&#10;c&#13;d e"', "&e;", b"a b c d e"),
    ('"&inner;&#13;&#10;"', "&e;", b"x y  "),
    # but a character reference in it gives the character.
    ('"tab&#38;#9;kept"', "&e;", b"tab\tkept"),
    # In the value itself, so does a character reference, and white space written is a blank.
    ('"e"', "&#9;&e;\t&#10;", b"\te \n"),
])
def test_white_space_from_entities_in_values_is_blank(tmp_path, entity, value, name):
    prolog = f'<!DOCTYPE Definitions [<!ENTITY inner "x&#9;y"><!ENTITY e {entity}>]>'
    db = convert(tmp_path, f'<Class Name="{value}"/>', prolog=prolog)
    (cls,) = db["classes"].values()
    assert cls["name"] == name


COMPLETE = '<Class Name="A"/><Class Name="B"><Property Name="b" Type="int"/></Class>'
ENUM_FIELD = '<Class Name="A"><Property Name="e" Type="enum Foo"/>'
OPTIONS = '<Enum Name="Foo"><Option Name="A" Value="1"/><Option Name="B" Value="A"/>'


@pytest.mark.parametrize("tail", [
    '<Class Name="C"><Property Name="c" Type="int"/>',
    '<Class Name="C"><Property Name="c" Type="int"',
    '<Class Name="C"></Clas></Definitions>',
    '<Class Name="C" Name="D"></Class></Definitions>',
    '<Class Name="C">&undefined;</Class></Definitions>',
    '<Class Name="C"><Property Name="c" Type="int" Default="<"/></Class></Definitions>',
    '</Definitions><Class Name="C"></Class>',
    '<Class Name="C" xmlns:a="urn:a"><b:Property Name="c" Type="int"/></Class></Definitions>',
    # Nothing comes of a tag cut off by the end of the document: no option, no bit flags, no
    # nameless field, no failure from a value.
    f"{ENUM_FIELD}{OPTIONS}<Option",
    f'{ENUM_FIELD}{OPTIONS}<Option Name="C" Value="3" ',
    f'<Class Name="A"><Property Name="f" Type="unsigned int" Flags="{BITS}"/><Enum',
    '<Class Name="A"><Property',
    '<Class Name="A"><Property Name="p" Type="int" Flags="not a number" ',
    '<Class Name="C"></Class',
])
def test_xml_error_returns_the_classes_completed_before_it(tmp_path, records, tail):
    db = convert_text(tmp_path, f'<?xml version="1.0"?>\n<Definitions>{COMPLETE}{tail}')
    assert sorted(c["name"] for c in db["classes"].values()) == [b"A", b"B"]
    assert db["bit_flags"] == []
    assert [e["options"] for e in db["enums"].values()] == (
        [[(b"A", 1), (b"B", 1)]] if "Option" in tail else [])
    # Within an option list the error is logged in its debug form.
    ((level, text),) = records()
    assert level == "ERROR" and re.fullmatch(
        r"Error: \d+:\d+ \S.*|XmlError \{ line: \d+, column: \d+, message: .* \}", text), text


@pytest.mark.parametrize("text, classes, message", [
    ("", [], "Error: 1:1 Document is empty"),
    (" \n<!-- nothing -->\n", [], "Error: 3:1 Document is empty"),
    ("<Definitions><Class Name='A'/>", [b"A"],
     "Error: 1:31 Premature end of data: an element is not closed"),
])
def test_empty_and_cut_documents(tmp_path, records, text, classes, message):
    db = convert_text(tmp_path, text)
    assert [c["name"] for c in db["classes"].values()] == classes
    assert records() == [("ERROR", message)]


def test_missing_input_fails_without_output(tmp_path, records):
    with pytest.raises(FileNotFoundError):
        qzclass.convert_xml_to_cdb(str(tmp_path / "none.xml"), str(tmp_path / "out.cdb"))
    assert not (tmp_path / "out.cdb").exists()
    assert records() == []


def test_large_document_reads_across_buffer_boundaries(tmp_path):
    # Names and values of every length straddle the 8192-byte reads somewhere.
    classes = "".join(
        f'<Class Name="Class{i}" Base="{"x" * (i % 97)}"><Property Name="f{i}{"y" * (i % 89)}" '
        f'Type="unsigned int" Default="{i}"/></Class>\n' for i in range(3000))
    db = convert(tmp_path, classes)
    assert len(db["classes"]) == 3000
    for i in (0, 1234, 2999):
        (field,) = class_named(db, f"Class{i}")["fields"]
        assert (field["name"], field["default"]) == (f'f{i}{"y" * (i % 89)}'.encode(),
                                                     struct.pack("<I", i))


def test_document_in_utf16_is_read(tmp_path):
    source = tmp_path / "wide.xml"
    source.write_bytes('<?xml version="1.0" encoding="UTF-16"?><D><Class Name="Ä"/></D>'
                       .encode("utf-16"))
    qzclass.convert_xml_to_cdb(str(source), str(tmp_path / "out.cdb"))
    assert parse_file(tmp_path / "out.cdb")["strings"] == ["Ä".encode()]
