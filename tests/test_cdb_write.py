"""The writer and the output rules, driven through a merge with an empty server database."""

import os
import subprocess
import sys

import pytest
import qzclass

from cdb_writer import BitFlags, Class, Db, Enum, Field, parse_file

EMPTY = b"qzcdb\x00" + b"\x00" * 16


def rewrite(tmp_path, db: Db, out=None):
    out = str(out or tmp_path / "out.cdb")
    qzclass.merge_cdb_defs(db.write(tmp_path / "in.cdb"), Db(mode=db.mode).write(tmp_path / "e.cdb"), out)
    return out


def test_empty_set_is_22_bytes(tmp_path):
    for mode in (0, 1):
        out = rewrite(tmp_path, Db(mode=mode), tmp_path / f"{mode}.cdb")
        assert open(out, "rb").read() == b"qzcdb" + bytes([mode]) + b"\x00" * 16


def test_read_quirks_survive_a_rewrite(tmp_path):
    db = Db().add(
        Class(1, "Old", fields=[Field("gone")]),
        Class(1, "A", fields=[
            Field("a", "U8", default=b"\x05", has_default=7),          # any non-zero: present
            Field("b", "Class", (3,), default=b""),                    # reads no default bytes
            Field("c", "Enum", (4,), default=b"\xff\xff\xff\xff"),
            Field("d", "Unknown", default=b""),
        ]),
        Enum(4, "E", kind=0, value=0x1FF, options=[("X", 0x123)]),
        BitFlags(kind=3, value=0xFFFF8001, options=[("Y", 0xFFFF)]))
    merged = parse_file(rewrite(tmp_path, db))
    fields = {f["name"]: f for f in merged["classes"][1]["fields"]}
    assert merged["classes"][1]["name"] == b"A" and len(merged["classes"]) == 1
    assert fields[b"a"]["default"] == b"\x05"
    assert fields[b"b"]["default"] is None and fields[b"d"]["default"] is None
    assert fields[b"c"]["default"] == b"\xff\xff\xff\xff"
    assert merged["enums"][4]["value"] == 0xFF and merged["enums"][4]["options"] == [(b"X", 0x23)]
    # Signed kinds are sign-extended to 32 bits again when written.
    assert merged["bit_flags"] == [dict(kind=3, value=0xFFFF8001, options=[(b"Y", 0xFFFFFFFF)])]


def test_unknown_types_are_written_as_0_with_a_record(tmp_path, records):
    db = Db().add(Class(1, "A", fields=[Field("x\ty", "Unknown")]))
    rewrite(tmp_path, db)
    offset = 6 + 4 + 2 + 4 + 4 + 14 + 13  # header, strings "A" and "x\ty", class, field head
    assert ("DEBUG", f'Found a field with unknown type: Some("x\\ty"). Saving as 0 at {offset}') in records()


def test_class_field_limit(tmp_path):
    client = Db().add(Class(1, "A", fields=[Field("c", field_id=0)]))
    server = Db().add(Class(1, "A", fields=[Field(f"s{i}", field_id=i) for i in range(255)]))
    out = tmp_path / "out.cdb"
    qzclass.merge_cdb_defs(client.write(tmp_path / "c.cdb"), server.write(tmp_path / "s.cdb"), str(out))
    assert len(parse_file(out)["classes"][1]["fields"]) == 255

    server = Db().add(Class(1, "A", fields=[Field(f"s{i}", field_id=i + 1) for i in range(255)]))
    out = tmp_path / "too_many.cdb"
    with pytest.raises(OSError) as info:
        qzclass.merge_cdb_defs(client.write(tmp_path / "c.cdb"), server.write(tmp_path / "s.cdb"), str(out))
    strings = 2 + 2 + sum(1 + len(f"s{i}") for i in range(255))  # "A", "c", then the server names
    assert info.value.args == (f"Class has too many fields at offset: {6 + 4 + strings + 4 + 13}",)
    assert not out.exists()


def test_existing_outputs_are_never_touched(tmp_path, records):
    existing = tmp_path / "existing.cdb"
    existing.write_bytes(b"precious")
    directory = tmp_path / "dir"
    directory.mkdir()
    (directory / "inside").write_text("x")
    with pytest.raises(FileExistsError) as info:
        rewrite(tmp_path, Db(), existing)
    assert info.value.args == ("entity already exists",)
    with pytest.raises(OSError) as info:
        rewrite(tmp_path, Db(), directory)
    assert type(info.value) is OSError and info.value.args == ("invalid filename",)
    assert existing.read_bytes() == b"precious" and os.listdir(directory) == ["inside"]
    assert ("ERROR", f"File already exists at {existing}. Not overwriting.") in records()
    assert ("ERROR", f"A directory is not a valid output path: {directory}.") in records()


def test_output_is_created_exclusively(tmp_path):
    # A dangling link passes the existence check, like a file that appears right after it:
    # creating the output must still refuse it, and nothing is written through the link.
    target = tmp_path / "target.cdb"
    link = tmp_path / "link.cdb"
    link.symlink_to(target)
    with pytest.raises(FileExistsError) as info:
        rewrite(tmp_path, Db(), link)
    assert info.value.args == ("entity already exists",)
    assert link.is_symlink() and not target.exists()


def test_failed_writes_leave_no_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        rewrite(tmp_path, Db(), tmp_path / "no" / "such" / "dir.cdb")
    # A write that fails after the file was created (here: over the file-size limit) removes it.
    db = Db().add(Class(1, "A", fields=[Field(f"f{i}") for i in range(100)]))
    inp, empty, out = db.write(tmp_path / "in.cdb"), Db().write(tmp_path / "e.cdb"), tmp_path / "out.cdb"
    code = (
        "import resource, signal, sys, qzclass\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))\n"
        "try:\n"
        f"    qzclass.merge_cdb_defs({inp!r}, {empty!r}, {str(out)!r})\n"
        "except OSError as e:\n"
        "    print(type(e).__name__, e)\n"
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert result.stdout.startswith("OSError File too large"), result
    assert not out.exists()
