"""Documents that try to reach outside the file or to make the reader do unbounded work."""

import os
import resource
import socket

import pytest
import qzclass

from conftest import MEMORY_MEASURED
from cdb_writer import parse_file
from xml_defs import ORV, convert_text

BEFORE = '<Class Name="A"><Property Name="a" Type="int"/></Class>'


def read_hostile(tmp_path, records, prolog, body, encoding="utf-8"):
    """Converts the document, written with a byte order mark in a wide encoding; the class names
    it gave and its error records."""
    text = f'<?xml version="1.0"?>\n{prolog}\n<Definitions>{BEFORE}{body}</Definitions>\n'
    if encoding != "utf-8":
        text = "\ufeff" + text
    db = convert_text(tmp_path, text, encoding=encoding)
    names = sorted(c["name"] for c in db["classes"].values())
    return names, db, [text for level, text in records() if level == "ERROR"]


@pytest.fixture
def secret(tmp_path):
    """A local file that a reader which followed references would take classes from."""
    path = tmp_path / "secret.xml"
    path.write_text('<Class Name="Leaked"><Property Name="password" Type="int"/></Class>')
    (tmp_path / "secret.dtd").write_text(
        '<!ENTITY leak "Leaked"><!ATTLIST Class Base CDATA "Leaked">')
    (tmp_path / "secret.ent").write_text('<!ENTITY leak "Leaked">')
    return path


@pytest.mark.parametrize("prolog, body, names, fails", [
    # In content an external entity is passed over, never loaded.
    ('<!DOCTYPE Definitions [<!ENTITY ext SYSTEM "{secret}">]>', "&ext;", [b"A"], False),
    ('<!DOCTYPE Definitions [<!ENTITY ext SYSTEM "file://{secret}">]>',
     '<Class Name="B">&ext;</Class>', [b"A", b"B"], False),
    # In a value it is an error.
    ('<!DOCTYPE Definitions [<!ENTITY ext SYSTEM "{secret}">]>', '<Class Name="&ext;"/>',
     [b"A"], True),
    # Neither an external DTD nor external parameter entities are read, so what they would
    # declare stays undeclared.
    ('<!DOCTYPE Definitions SYSTEM "{dtd}">', '<Class Name="&leak;"/>', [b"A"], True),
    ('<!DOCTYPE Definitions PUBLIC "-//X//Y" "{dtd}">', '<Class Name="B"/>', [b"A", b"B"],
     False),
    # A parameter entity that cannot be read is an error in the declarations, before any class.
    ('<!DOCTYPE Definitions [<!ENTITY % pe SYSTEM "{ent}"> %pe;]>', '<Class Name="&leak;"/>',
     [], True),
])
def test_external_entities_and_dtds_are_never_loaded(tmp_path, records, secret, prolog, body,
                                                     names, fails):
    prolog = prolog.format(secret=secret, dtd=tmp_path / "secret.dtd", ent=tmp_path / "secret.ent")
    read, db, errors = read_hostile(tmp_path, records, prolog, body)
    assert not any(b"Leaked" in s or b"password" in s for s in db["strings"])
    assert read == names
    assert len(errors) == fails and all(e.startswith("Error: ") for e in errors)
    # The default from the external DTD's attribute list was not applied either.
    assert all(c["base_id"] == 0 for c in db["classes"].values())


def test_nothing_is_fetched_from_the_network(tmp_path, records):
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(8)
        server.setblocking(False)
        url = f"http://127.0.0.1:{server.getsockname()[1]}"
        names, _, _ = read_hostile(
            tmp_path, records,
            f'<!DOCTYPE Definitions SYSTEM "{url}/defs.dtd" [<!ENTITY ext SYSTEM "{url}/e">'
            f'<!ENTITY % pe SYSTEM "{url}/pe"> %pe;]>', '&ext;<Class Name="B"/>')
        with pytest.raises(BlockingIOError):
            server.accept()


def billion_laughs(levels=10, width=10):
    entities = ['<!ENTITY l0 "lol">'] + [
        f'<!ENTITY l{i} "{f"&l{i - 1};" * width}">' for i in range(1, levels)]
    return f'<!DOCTYPE Definitions [{"".join(entities)}]>', f"l{levels - 1}"


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def rose_less_than(before_kib, limit_kib):
    return peak_kib() - before_kib < limit_kib or not MEMORY_MEASURED


@pytest.mark.parametrize("place", ["value", "content"])
def test_exponential_entity_expansion_is_stopped(tmp_path, records, place):
    prolog, top = billion_laughs()
    body = f'<Class Name="&{top};"/>' if place == "value" else f"&{top};"
    before = peak_kib()
    names, _, errors = read_hostile(tmp_path, records, prolog, body)
    assert rose_less_than(before, 64 * 1024)
    assert names == [b"A"]
    assert errors == [errors[0]] and errors[0].endswith("entity expansion exceeds the limit")


@pytest.mark.parametrize("levels, body", [
    # Two levels of ten references each, in content.
    (3, '<Class Name="B">&l2;<Property Name="p" Type="int"/></Class>'),
    # Three levels in a value, and the same value again and again: 750 kB of replacement text
    # in all, within the allowance.
    (4, '<Class Name="B" Base="&l3;"/>' * 100),
])
def test_nested_entities_within_the_expansion_bound_read_whole(tmp_path, records, levels, body):
    prolog, _ = billion_laughs(levels)
    names, db, errors = read_hostile(tmp_path, records, prolog, body + '<Class Name="C"/>')
    assert names == [b"A", b"B", b"C"] and errors == []
    assert db["classes"][ORV("B")]["base_id"] == (ORV("lol" * 1000) if levels == 4 else 0)


def test_entities_nested_beyond_the_bound_are_an_error(tmp_path, records):
    entities = '<!ENTITY n0 "x">' + "".join(f'<!ENTITY n{i} "&n{i - 1};">' for i in range(1, 60))
    names, _, errors = read_hostile(tmp_path, records, f"<!DOCTYPE Definitions [{entities}]>",
                                    '<Class Name="&n59;"/>')
    assert names == [b"A"]
    assert errors == ["Error: 3:87 Entity references nest too deeply"]


@pytest.mark.parametrize("content", [
    '<Property Name="p" Default="&big;&big;&big;&big;&big;&big;&big;&big;"/>' * 2000,
    # Markup in a replacement text is read where the entity is used.
    "&tags;" * 20000,
])
def test_repeated_large_entities_are_bounded(tmp_path, records, content):
    prolog = ('<!DOCTYPE Definitions [<!ENTITY big "' + "x" * 60000 + '">'
              '<!ENTITY tags "' + "<Property Name='t'/>" * 3000 + '">]>')
    before = peak_kib()
    names, _, errors = read_hostile(tmp_path, records, prolog, f'<Class Name="B">{content}</Class>')
    assert rose_less_than(before, 128 * 1024)
    assert names == [b"A"]
    ((error),) = errors
    assert error.startswith("Error: ") and error.endswith("entity expansion exceeds the limit")


def test_internal_entities_within_bounds_are_expanded(tmp_path, records):
    prolog = ('<!DOCTYPE Definitions [<!ENTITY name "Be"><!ENTITY cls '
              '"<Class Name=\'&name;ta\'><Property Name=\'p\' Type=\'int\'/></Class>">]>')
    names, db, errors = read_hostile(tmp_path, records, prolog, "&cls;<Class Name='&name;'/>")
    assert names == [b"A", b"Be", b"Beta"] and errors == []


def test_a_huge_sparse_file_reads_as_what_it_holds(tmp_path, records):
    # Its size says nothing of what it holds: after the class, nothing but NUL bytes.
    source = tmp_path / "sparse.xml"
    with open(source, "wb") as f:
        f.write(f"<Definitions>{BEFORE}".encode())
        f.truncate(1 << 40)
    if os.stat(source).st_blocks * 512 > 1 << 20:
        pytest.skip("the file system keeps no sparse files")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    qzclass.convert_xml_to_cdb(str(source), str(tmp_path / "out.cdb"))
    rise_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    db = parse_file(tmp_path / "out.cdb")
    assert [c["name"] for c in db["classes"].values()] == [b"A"]
    errors = [text for level, text in records() if level == "ERROR"]
    assert errors == [errors[0]] and errors[0].startswith("Error: ")
    assert rise_kib < 64 * 1024 or not MEMORY_MEASURED


def test_deep_nesting_is_an_error(tmp_path, records):
    body = "<Group>" * 100_000 + "</Group>" * 100_000
    before = peak_kib()
    names, _, errors = read_hostile(tmp_path, records, "", body + '<Class Name="B"/>')
    assert rose_less_than(before, 64 * 1024)
    assert names == [b"A"]
    assert errors[0].endswith("Excessive depth in document: 256")


def test_nesting_below_the_bound_is_read(tmp_path, records):
    body = "<Group>" * 250 + '<Class Name="B"/>' + "</Group>" * 250
    names, _, errors = read_hostile(tmp_path, records, "", body)
    assert names == [b"A", b"B"] and errors == []


@pytest.mark.parametrize("body", [
    '<Class Name="B" Base="' + "x" * 10_100_000 + '"/>',
    "<!--" + "x" * 10_100_000 + '--><Class Name="B"/>',
], ids=["value", "comment"])
def test_markup_longer_than_the_parser_holds_is_an_error(tmp_path, records, body):
    # The parser looks through the whole of a piece of markup it has not seen the end of with
    # every chunk of input.
    names, _, errors = read_hostile(tmp_path, records, "", body)
    assert names == [b"A"]
    assert errors == [errors[0]] and errors[0].endswith(
        "Markup too long: more than 10000000 bytes")


def many(n):
    return " ".join(f'a{i}=""' for i in range(n))


@pytest.mark.parametrize("prolog, body", [
    ("", f'<Class Name="B" {many(200_000)}/>'),
    ("", f'<Class Name="B" {many(256)}/>'),
    # The same element as the replacement text of an entity.
    (f"<!DOCTYPE Definitions [<!ENTITY wide '<Class Name=\"B\" {many(100_000)}/>'>]>", "&wide;"),
], ids=["document", "just over", "entity"])
def test_elements_with_huge_numbers_of_attributes_are_refused(tmp_path, records, prolog, body):
    # The parser compares each attribute with every earlier one of its element.
    names, _, errors = read_hostile(tmp_path, records, prolog, body)
    assert names == [b"A"]
    assert errors == [errors[0]] and errors[0].endswith(
        "Too many attributes in one element: more than 256")


@pytest.mark.timeout(30)
def test_attribute_defaults_of_the_declarations_cost_nothing(tmp_path, records):
    # The parser would add each declared default to every Class start tag, comparing it with
    # all the attributes before it: half a second a tag. The comments put each tag in a chunk
    # of its own, where a call that ran too long can be stopped.
    defaults = "".join(f" a{i} CDATA 'x'" for i in range(40_000))
    spacer = "<!--" + "x" * 8192 + "-->"
    body = f'{spacer}<Class Name="B"/>' * 100
    names, _, errors = read_hostile(tmp_path, records,
                                    f"<!DOCTYPE Definitions [<!ATTLIST Class{defaults}>]>", body)
    assert names == [b"A", b"B"] and errors == []


def choices(n):
    return "|".join(f"v{i}" for i in range(n))


@pytest.mark.parametrize("prolog", [
    f"<!DOCTYPE Definitions [<!ATTLIST Class a ({choices(257)}) #IMPLIED>]>",
    f"<!DOCTYPE Definitions [<!ATTLIST Class a NOTATION ({choices(100_000)}) #IMPLIED>]>",
    # The same declaration as the replacement text of a parameter entity.
    f"<!DOCTYPE Definitions [<!ENTITY % d '<!ATTLIST Class a ({choices(257)}) #IMPLIED>'> %d;]>",
], ids=["just over", "huge", "entity"])
@pytest.mark.parametrize("encoding", ["utf-8", "utf-16-le"])
def test_declarations_with_huge_numbers_of_choices_are_refused(tmp_path, records, prolog,
                                                               encoding):
    # The parser compares each value of an enumerated type with every earlier one of its list.
    names, _, errors = read_hostile(tmp_path, records, prolog, "", encoding)
    assert names == []
    assert errors == [errors[0]] and errors[0].endswith(
        "Too many choices in one declaration: more than 256")


def test_a_huge_declaration_is_refused_in_an_encoding_unlike_ascii(tmp_path, records):
    text = (f'<?xml version="1.0" encoding="IBM037"?>\n<!DOCTYPE Definitions [<!ATTLIST Class a '
            f'({choices(100_000)}) #IMPLIED>]>\n<Definitions>{BEFORE}</Definitions>\n')
    db = convert_text(tmp_path, text, encoding="cp037")
    assert db["classes"] == {}
    errors = [text for level, text in records() if level == "ERROR"]
    assert errors == [errors[0]] and errors[0].endswith(
        "Too many choices in one declaration: more than 256")


def test_attribute_limit_counts_only_start_tags(tmp_path, records):
    lots = "a='1' " * 3000
    prolog = (f'<!DOCTYPE Definitions [<!-- {lots} --><!ENTITY e "{lots}"><?pi {lots}?>'
              f'<!ATTLIST Class x CDATA "{lots}" y ({choices(256)}) #IMPLIED>'
              f'<!ENTITY literal "{choices(3000)}">]>')
    body = (f'<!-- {lots} --><?pi {lots}?><Class Name="B" Base="{"=" * 10000}" {many(254)}>'
            f'<![CDATA[{lots}]]>{"= " * 10000}</Class><Class Name="C" d=">"/>')
    names, _, errors = read_hostile(tmp_path, records, prolog, body)
    assert names == [b"A", b"B", b"C"] and errors == []


@pytest.mark.parametrize("encoding", ["utf-16-le", "utf-16-be"])
def test_attribute_limit_reads_a_wide_document_by_its_characters(tmp_path, records, encoding):
    # Each character is two bytes, and the bytes of some that are not markup are those of
    # markup characters: of "\u3c3d", "<" and "=".
    lookalikes = "\u3c3d" * 3000
    body = (f'<!-- {"=" * 3000} --><?pi {"a=1 " * 3000}?><Class Name="B">{lookalikes}</Class>'
            f'<Class Name="C" {many(256)}/>')
    names, _, errors = read_hostile(tmp_path, records, "", body, encoding)
    assert names == [b"A", b"B"]
    assert errors == [errors[0]] and errors[0].endswith(
        "Too many attributes in one element: more than 256")


# Encodings in which markup characters are not the bytes they are in ASCII, or in which the
# bytes of other characters are: in ISO-2022-JP the two bytes of the character in the value of
# x hold a quote.
@pytest.mark.parametrize("encoding, declared, before", [
    ("cp037", "IBM037", ""),
    ("iso-2022-jp", "ISO-2022-JP", 'x="\u4e10"'),
], ids=["ebcdic", "iso-2022-jp"])
@pytest.mark.parametrize("count", [257, 500_000], ids=["just over", "huge"])
def test_attribute_limit_holds_in_encodings_unlike_ascii(tmp_path, records, encoding, declared,
                                                        before, count):
    text = (f'<?xml version="1.0" encoding="{declared}"?>\n<Definitions>{BEFORE}'
            f'<Class Name="B" {before} {many(count)}/><Class Name="C"/></Definitions>\n')
    db = convert_text(tmp_path, text, encoding=encoding)
    errors = [text for level, text in records() if level == "ERROR"]
    assert sorted(c["name"] for c in db["classes"].values()) == [b"A"]
    assert errors == [errors[0]] and errors[0].endswith(
        "Too many attributes in one element: more than 256")


def test_namespaces_in_scope_are_bounded(tmp_path, records):
    # Every prefixed name is looked up through all the declarations in scope.
    declare = " ".join(f'xmlns:p{i}="urn:{i}"' for i in range(200))
    body = (f"<g {declare}><h {declare.replace('xmlns:p', 'xmlns:q')}>"
            + "<p0:Class Name='B'/>" * 100_000 + "</h></g>")
    names, _, errors = read_hostile(tmp_path, records, "", body)
    assert names == [b"A"]
    assert errors == [errors[0]] and errors[0].endswith(
        "Too many namespace declarations in scope: more than 256")
