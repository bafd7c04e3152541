import pytest
import qzclass

from cdb_writer import parse_file

Mode = qzclass.Mode


def xml_file(tmp_path, body: str, name="defs.xml") -> str:
    path = tmp_path / name
    path.write_text(body if body.startswith("<?xml") or body.startswith("<!") else f"<Defs>{body}</Defs>",
                    encoding="utf-8")
    return str(path)


def convert(tmp_path, body: str, mode=None, name="out.cdb") -> dict:
    out = tmp_path / name
    args = (xml_file(tmp_path, body), str(out)) + ((mode,) if mode is not None else ())
    qzclass.convert_xml_to_cdb(*args)
    return parse_file(out)


def convert_error(tmp_path, body: str) -> OSError:
    out = tmp_path / "out.cdb"
    with pytest.raises(OSError) as info:
        qzclass.convert_xml_to_cdb(xml_file(tmp_path, body), str(out))
    assert not out.exists()
    return info.value


SAMPLE = """
<Class Name="class Foo" Base="class Bar">
  <Property Name="abc" Type="int" Flags="1" Default="5"/>
  <Property Name="m_pos" Type="class Vector3D*" Container="Vector"/>
  <Property Name="m_kind" Type="enum Kind" Flags="2097152">
    <Enum Name="enum Kind"><Option Name="A" Value="1"/><Option Name="B" Value="A"/></Enum>
  </Property>
  <Property Name="m_bits" Type="u16" Flags="1048576" Default="3">
    <Enum><Option Name="X" Value="1"/><Option Name="Y" Value="X"/></Enum>
  </Property>
  <Property Name="m_text" Type="std::wstring" Default="h&#xe9;&#x1F600;"/>
</Class>
<Class Name="class Bar"><Property Name="m_ptr" Type="class SharedPointer&lt;class Foo&gt;"/></Class>
"""


def test_conversion_in_both_modes(tmp_path):
    for mode, hash_ in ((Mode.Orvane, qzclass.orv_hash_string), (Mode.Tessik, qzclass.light_hash_string)):
        db = convert(tmp_path, SAMPLE, mode, name=f"{int(mode)}.cdb")
        assert db["mode"] == int(mode)
        foo = db["classes"][hash_("class Foo")]
        assert foo["base_id"] == hash_("class Bar")
        fields = {f["name"]: f for f in foo["fields"]}
        assert fields[b"abc"]["field_id"] == qzclass.hash_field_type("abc", "int", mode)
        assert fields[b"abc"]["default"] == b"\x05\x00\x00\x00"
        assert (fields[b"m_pos"]["type"], fields[b"m_pos"]["storage"], fields[b"m_pos"]["container"]) == ("Vector3D", 1, 1)
        assert fields[b"m_kind"]["params"] == (hash_("enum Kind"),)
        assert (fields[b"m_bits"]["type"], fields[b"m_bits"]["params"]) == ("BitFlags", (0,))
        assert fields[b"m_bits"]["default"] == b"\x03\x00\x00\x00"
        assert fields[b"m_text"]["default"] == "h\u00e9\U0001F600".encode("utf-16-le")
        bar = db["classes"][hash_("class Bar")]["fields"][0]
        assert (bar["type"], bar["params"], bar["storage"]) == ("Class", (hash_("class Foo"),), 2)
        # References by name are resolved on writing.
        assert db["enums"][hash_("enum Kind")]["options"] == [(b"A", 1), (b"B", 1)]
        assert db["bit_flags"] == [dict(kind=4, value=0, options=[(b"X", 1), (b"Y", 1)])]


def test_mode_defaults_to_orvane(tmp_path):
    implicit = convert(tmp_path, SAMPLE, name="a.cdb")
    explicit = convert(tmp_path, SAMPLE, Mode.Orvane, name="b.cdb")
    assert implicit["classes"] == explicit["classes"] and implicit["enums"] == explicit["enums"]
    assert implicit["mode"] == 0


def test_converted_database_loads_and_rewrites_identically(tmp_path):
    db = convert(tmp_path, SAMPLE, Mode.Tessik)
    assert type(qzclass.load_classes(str(tmp_path / "out.cdb"))) is qzclass.DynamicClassTable
    empty = tmp_path / "empty.cdb"
    empty.write_bytes(b"qzcdb\x01" + b"\x00" * 16)
    qzclass.merge_cdb_defs(str(tmp_path / "out.cdb"), str(empty), str(tmp_path / "again.cdb"))
    again = parse_file(tmp_path / "again.cdb")
    for key in ("mode", "classes", "enums", "bit_flags"):
        assert again[key] == db[key]


@pytest.mark.parametrize("type_name, flags, default, written", [
    ("u8", 0x200000, "7", b"\x07"),
    ("unsigned int", 0x200000, "7", b"\x07\x00\x00\x00"),
    ("short", 0x200000, "-2", b"\xfe\xff"),
    ("char", 0x200000, "x", b"x"),
    ("s8", 0, "-1", b"-"),
    ("u64", 0, "18446744073709551615", b"\xff" * 8),
    ("bool", 0, "false", b"\x01"),
    ("gid", 0, "abcd123", b"\x7b" + b"\x00" * 7),
    ("class Color", 0, "1,2,3,4", b"\x00" * 4),
    ("double", 0, "1e3", b"\x00\x00\x00\x00\x00\x40\x8f\x40"),
])
def test_defaults_take_their_field_types_encoding(tmp_path, type_name, flags, default, written):
    db = convert(tmp_path, f'<Class Name="C"><Property Name="f" Type="{type_name}" '
                           f'Flags="{flags}" Default="{default}"/></Class>')
    assert db["classes"][qzclass.orv_hash_string("C")]["fields"][0]["default"] == written


def test_writer_limits(tmp_path):
    long_name = "n" * 256
    assert convert_error(tmp_path, f'<Class Name="{long_name}"></Class>').args == (
        "String too large to fit in string table at offset: 10",)
    assert convert(tmp_path, f'<Class Name="{"n" * 255}"></Class>', name="fits.cdb")["strings"] == [b"n" * 255]

    # Offsets: header 10, then the table ("C", "f"), the class count and header, the field head.
    at = 10 + 2 + 2 + 4 + 14 + 17
    assert convert_error(tmp_path, f'<Class Name="C"><Property Name="f" Type="std::string" Default="{"s" * 256}"/></Class>').args == (
        f"Default string is too long at offset: {at}",)
    wide = "&#x1F600;" * 128
    assert convert_error(tmp_path, f'<Class Name="C"><Property Name="f" Type="std::wstring" Default="{wide}"/></Class>').args == (
        f"Default wstring is too long at offset: {at}",)
    fits = "&#x1F600;" * 127 + "a"
    convert(tmp_path, f'<Class Name="C"><Property Name="f" Type="std::wstring" Default="{fits}"/></Class>', name="w.cdb")

    fields = "".join(f'<Property Name="f{i}" Type="int"/>' for i in range(256))
    error = convert_error(tmp_path, f'<Class Name="C">{fields}</Class>')
    assert error.args[0].startswith("Class has too many fields at offset: ")


def test_option_list_limits(tmp_path):
    options = "".join(f'<Option Name="o{i}" Value="{i}"/>' for i in range(65536))
    enum = f'<Class Name="C"><Property Name="e" Type="enum E"><Enum Name="enum E">{options}</Enum></Property></Class>'
    error = convert_error(tmp_path, enum)
    assert error.args[0].startswith('Enum value list too large for enum Some("enum E") at offset: ')
    bits = f'<Class Name="C"><Property Name="b" Type="u32" Flags="1048576"><Enum>{options}</Enum></Property></Class>'
    error = convert_error(tmp_path, bits)
    assert error.args[0].startswith("Enum value list too large for enum at offset: ")


def test_cyclic_and_dangling_option_references_fail(tmp_path):
    def enum(options):
        return f'<Class Name="C"><Property Name="e" Type="enum E"><Enum Name="enum E">{options}</Enum></Property></Class>'
    # Table "C", "e", "enum E", "A", "B"; class, field without default, enum head, option name.
    at = 10 + 15 + 4 + 14 + 21 + 4 + 15 + 4
    assert convert_error(tmp_path, enum('<Option Name="A" Value="B"/><Option Name="B" Value="A"/>')).args == (
        f'No matches found for enum value Some("B") at offset: {at}',)
    assert convert_error(tmp_path, enum('<Option Name="A" Value="B"/>')).args[0].startswith(
        'No matches found for enum value Some("B") at offset: ')
    # A long chain resolves, in its last option's number, without a cycle.
    chain = "".join(f'<Option Name="o{i}" Value="o{i + 1}"/>' for i in range(3000)) + '<Option Name="o3000" Value="9"/>'
    db = convert(tmp_path, enum(chain))
    assert {v for _, v in db["enums"][qzclass.orv_hash_string("enum E")]["options"]} == {9}


def test_output_rules(tmp_path):
    source = xml_file(tmp_path, SAMPLE)
    existing = tmp_path / "existing.cdb"
    existing.write_bytes(b"keep")
    with pytest.raises(FileExistsError) as info:
        qzclass.convert_xml_to_cdb(source, str(existing))
    assert info.value.args == ("entity already exists",) and existing.read_bytes() == b"keep"
    with pytest.raises(OSError) as info:
        qzclass.convert_xml_to_cdb(source, str(tmp_path))
    assert type(info.value) is OSError and info.value.args == ("invalid filename",)
    # The input is read before the output is checked.
    with pytest.raises(FileNotFoundError):
        qzclass.convert_xml_to_cdb(str(tmp_path / "missing.xml"), str(existing))
    assert existing.read_bytes() == b"keep"


@pytest.mark.parametrize("target", ["device", "pipe"])
def test_output_that_is_neither_file_nor_directory_is_written(tmp_path, records, target):
    """A device or a named pipe is no file to keep: the database goes into it. The pipe is read
    by another process, as the call holds the interpreter while it writes."""
    import os
    import subprocess
    source = xml_file(tmp_path, SAMPLE)
    expected = tmp_path / "plain.cdb"
    qzclass.convert_xml_to_cdb(source, str(expected))
    if target == "device":
        assert qzclass.convert_xml_to_cdb(source, os.devnull) is None
    else:
        pipe, copy = tmp_path / "pipe", tmp_path / "copy.cdb"
        os.mkfifo(pipe)
        reader = subprocess.Popen(["sh", "-c", 'cat "$0" > "$1"', str(pipe), str(copy)])
        try:
            assert qzclass.convert_xml_to_cdb(source, str(pipe)) is None
        except BaseException:
            reader.kill()  # it would wait for a writer
            raise
        finally:
            reader.wait(timeout=30)
        assert copy.read_bytes() == expected.read_bytes()
    assert [r for r in records() if r[0] != "DEBUG"] == []


def test_output_path_that_cannot_be_looked_at_fails_with_that_error(tmp_path, records):
    # Links in a loop: whether anything is there cannot be told.
    import errno
    import os
    loop = tmp_path / "loop.cdb"
    os.symlink(loop, loop)
    with pytest.raises(OSError) as info:
        qzclass.convert_xml_to_cdb(xml_file(tmp_path, SAMPLE), str(loop))
    assert type(info.value) is OSError and str(info.value).endswith(f"(os error {errno.ELOOP})")
    assert os.path.islink(loop) and records() == []


def test_reader_failures_write_nothing(tmp_path):
    assert convert_error(tmp_path, '<Class Name="C"><Property Name="f" Type="int" Flags="0x1"/></Class>').args == (
        "Not a valid u32 value.",)


def test_arguments(tmp_path):
    with pytest.raises(TypeError, match=r"^convert_xml_to_cdb\(\) takes from 2 to 3 positional arguments but 4 were given$"):
        qzclass.convert_xml_to_cdb("a", "b", Mode.Orvane, 4)
    for bad in (1, None, "Orvane"):
        with pytest.raises(TypeError, match="^argument 'mode': "):
            qzclass.convert_xml_to_cdb("a", "b", bad)
    with pytest.raises(TypeError, match="^argument 'output': "):
        qzclass.convert_xml_to_cdb("a", b"b")
    out = tmp_path / "kw.cdb"
    qzclass.convert_xml_to_cdb(output=str(out), mode=Mode.Tessik, path=xml_file(tmp_path, SAMPLE))
    assert parse_file(out)["mode"] == 1
