import pytest
import qzclass

from cdb_writer import BitFlags, Class, Db, Enum, Field, parse, parse_file, u32


def merge(tmp_path, client: Db, server: Db) -> dict:
    out = tmp_path / "merged.cdb"
    qzclass.merge_cdb_defs(client.write(tmp_path / "client.cdb"),
                           server.write(tmp_path / "server.cdb"), str(out))
    return parse_file(out)


def fields(n, start=0, prefix="f"):
    return [Field(f"{prefix}{i}", "U32", field_id=1000 + i) for i in range(start, start + n)]


def summary(cls):
    return [(f["name"].decode(), f["field_id"], f["server_only"]) for f in cls["fields"]]


def test_server_fields_join_only_a_shorter_client_class(tmp_path):
    client = Db().add(Class(1, "A", fields=fields(3)), Class(2, "B", fields=fields(3)))
    server = Db().add(
        Class(1, "A", fields=fields(3, 0, "s") + [Field("s3", field_id=1003), Field("s4", field_id=1004)]),
        Class(2, "B", fields=[Field(f"t{i}", field_id=2000 + i) for i in range(3)]))
    merged = merge(tmp_path, client, server)
    assert summary(merged["classes"][1]) == [
        ("f0", 1000, 0), ("f1", 1001, 0), ("f2", 1002, 0), ("s3", 1003, 1), ("s4", 1004, 1)]
    assert summary(merged["classes"][2]) == [("f0", 1000, 0), ("f1", 1001, 0), ("f2", 1002, 0)]
    assert merged["classes"][1]["server_only"] == 0


def test_a_new_field_id_is_taken_once_with_everything_but_its_mark(tmp_path):
    client = Db().add(Class(1, "A", fields=fields(1)))
    new = Field("n", "String", field_id=7, flags=0x21, container=1, storage=1,
                default=b"\x02hi")
    server = Db().add(Class(1, "A", fields=[new, Field("dup", field_id=7), Field("f0", field_id=1000)]))
    merged = merge(tmp_path, client, server)
    added = merged["classes"][1]["fields"][1]
    assert len(merged["classes"][1]["fields"]) == 2
    assert added == dict(field_id=7, name=b"n", flags=0x21, server_only=1, type="String",
                         params=(), container=1, storage=1, default=b"hi")


def test_server_only_classes_are_marked_and_keep_their_field_marks(tmp_path):
    client = Db().add(Class(1, "A"))
    server = Db().add(Class(5, "S", base_id=1, fields=[Field("a", server_only=0, field_id=1),
                                                        Field("b", server_only=1, field_id=2)]))
    merged = merge(tmp_path, client, server)
    assert merged["classes"][1]["server_only"] == 0
    s = merged["classes"][5]
    assert (s["name"], s["base_id"], s["server_only"]) == (b"S", 1, 1)
    assert summary(s) == [("a", 1, 0), ("b", 2, 1)]


def test_client_enums_win_and_server_enums_fill_gaps(tmp_path):
    client = Db().add(Enum(10, "E", options=[("A", 1)]))
    server = Db().add(Enum(10, "E", options=[("A", 1), ("B", 2)]), Enum(11, "F", kind=0, value=3,
                                                                         options=[("X", 9)]))
    merged = merge(tmp_path, client, server)
    assert merged["enums"] == {
        10: dict(name=b"E", kind=4, value=0, options=[(b"A", 1)]),
        11: dict(name=b"F", kind=0, value=3, options=[(b"X", 9)]),
    }


def test_server_bit_flags_are_reindexed_after_the_clients(tmp_path):
    client = Db().add(BitFlags(options=[("c0", 1)]), BitFlags(options=[("c1", 1)]),
                      Class(1, "A", fields=[Field("own", "BitFlags", (1,), field_id=1)]))
    server = Db().add(
        BitFlags(options=[("s0", 1)]), BitFlags(kind=0, options=[("s1", 2)]),
        Class(1, "A", fields=[Field("own", field_id=1), Field("more", "BitFlags", (1,), field_id=2)]),
        Class(2, "S", fields=[Field("x", "BitFlags", (1,), field_id=3),
                              Field("y", "BitFlags", (0,), field_id=4),
                              Field("z", "BitFlags", (9,), field_id=5)]),
        Class(3, "T", fields=[Field("w", "BitFlags", (0,), field_id=6)]))
    merged = merge(tmp_path, client, server)
    names = [[n for n, _ in b["options"]] for b in merged["bit_flags"]]
    assert names[:2] == [[b"c0"], [b"c1"]]
    # Server definition 1 is met first through the appended field of the shared class.
    assert names[2:] == [[b"s1"], [b"s0"]] and merged["bit_flags"][2]["kind"] == 0
    params = {f["name"]: f["params"] for c in merged["classes"].values() for f in c["fields"]}
    assert params == {b"own": (1,), b"more": (2,), b"x": (2,), b"y": (3,), b"w": (3,), b"z": (9,)}


def test_string_table_is_rebuilt_in_merge_order(tmp_path):
    client = Db(strings=["unused", "A"]).add(
        BitFlags(options=[("bf", 1)]), Class(1, "A", fields=[Field("a0", field_id=1), Field(None, field_id=9)]),
        Enum(10, "E", options=[("e0", 0), ("A", 1)]))
    server = Db(strings=["junk"]).add(
        BitFlags(options=[("sbf", 1)]),
        Class(1, "A", fields=[Field("s0", field_id=2), Field("s1", "BitFlags", (0,), field_id=3),
                              Field("a0", field_id=1)]),
        Class(2, "S", fields=[Field("x", field_id=4)]), Enum(11, "F", options=[("f0", 0)]))
    merged = merge(tmp_path, client, server)
    assert merged["strings"] == [b"bf", b"A", b"a0", b"s0", b"sbf", b"s1", b"S", b"x", b"E",
                                 b"e0", b"F", b"f0"]
    assert merged["classes"][1]["fields"][1]["name"] is None  # no name stays no name


def test_a_merge_round_trips_a_database(tmp_path):
    from test_cdb_read import rich_db
    db = rich_db()
    merged = merge(tmp_path, db, Db(mode=db.mode))
    original = parse(bytes(db))
    for key in ("mode", "classes", "enums", "bit_flags"):
        assert merged[key] == original[key]


def test_different_modes_fail_without_output(tmp_path):
    with pytest.raises(OSError) as info:
        merge(tmp_path, Db(mode=0), Db(mode=1))
    assert type(info.value) is OSError
    assert info.value.args == ("Client and server class data have different modes: "
                               "Client mode: Orvane, Server mode: Tessik",)
    assert not (tmp_path / "merged.cdb").exists()


def test_inputs_are_read_client_first_and_before_the_output_check(tmp_path):
    out = tmp_path / "out.cdb"
    out.write_bytes(b"keep")
    good = Db().write(tmp_path / "good.cdb")
    bad = tmp_path / "bad.cdb"
    bad.write_bytes(b"nope!")
    with pytest.raises(FileNotFoundError):
        qzclass.merge_cdb_defs(str(tmp_path / "missing.cdb"), str(bad), str(out))
    with pytest.raises(FileNotFoundError):
        qzclass.merge_cdb_defs(good, str(tmp_path / "missing.cdb"), str(out))
    with pytest.raises(OSError, match="^invalid data$"):
        qzclass.merge_cdb_defs(good, str(bad), str(out))
    assert out.read_bytes() == b"keep"


def test_arguments(tmp_path):
    with pytest.raises(TypeError, match=r"^merge_cdb_defs\(\) missing 1 required positional argument: 'output_path'$"):
        qzclass.merge_cdb_defs("a", "b")
    with pytest.raises(TypeError, match="^argument 'server_defs_path': 'int' object cannot be converted to"):
        qzclass.merge_cdb_defs("a", 5, "c")
    good = Db().write(tmp_path / "good.cdb")
    qzclass.merge_cdb_defs(output_path=str(tmp_path / "o.cdb"), server_defs_path=good,
                           client_defs_path=good)
    assert (tmp_path / "o.cdb").read_bytes() == b"qzcdb\x00" + b"\x00" * 16
