"""Every entry point, error paths included, called many times: resident memory stays flat."""

import gc
import logging
import os
import sys

import pytest

import qzclass
from conftest import MEMORY_MEASURED
from qzclass import FieldFlags, Mode

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")


def resident_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def expect_error(call):
    try:
        call()
    except (TypeError, ValueError, OverflowError, RuntimeError, OSError, AttributeError,
            UnicodeEncodeError):
        pass
    else:
        raise AssertionError("no error")


def foundation_calls():
    qzclass.orv_hash_string("some name")
    qzclass.light_hash_string("some name")
    qzclass.hash_field_type("m_x", "float", Mode.Tessik)
    expect_error(lambda: qzclass.orv_hash_string(5))
    expect_error(lambda: qzclass.orv_hash_string("\ud800"))
    expect_error(lambda: qzclass.hash_field_type("a", "b", None))
    expect_error(lambda: qzclass.hash_field_type("a", "b", x=1))
    expect_error(lambda: qzclass.hash_field_type())
    f = FieldFlags("SAVE | COPY") | FieldFlags.binary()
    str(f), int(~f & 3 ^ FieldFlags(1)), f == 3, f != "x"
    expect_error(lambda: FieldFlags("nope"))
    expect_error(lambda: FieldFlags(1.5))
    expect_error(lambda: f | "x")
    Mode.Orvane == 0, Mode.Tessik != Mode.Orvane, repr(Mode.Tessik)
    expect_error(lambda: qzclass.Mode())
    v = qzclass.Vector3D(1, 2, 3)
    v.x = 4.5
    str(v), repr(v), v.y
    expect_error(lambda: setattr(v, "x", "a"))
    expect_error(lambda: delattr(v, "x"))
    m = qzclass.Matrix3x3([[1, 2, 3], [4, 5, 6], [7, 8, 9]])
    str(m), repr(m)
    expect_error(lambda: qzclass.Matrix3x3([[1, 2, 3], [4, "x", 6], [7, 8, 9]]))
    expect_error(lambda: qzclass.Matrix3x3(5))
    u = qzclass.UUniqueID(range(16))
    str(u), repr(u)
    expect_error(lambda: qzclass.UUniqueID(bytes(3)))
    expect_error(lambda: qzclass.Color(1, 2, 3, 300))
    expect_error(lambda: qzclass.Color(1, 2, 3))
    expect_error(lambda: qzclass.PointUInt(-1, 0))
    expect_error(lambda: qzclass.RectInt(1, 2, 3, 4, left=1))


SAMPLES = os.path.join(os.path.dirname(__file__), "..", "examples", "defs")


def class_definition_calls(tmp):
    client = os.path.join(SAMPLES, "client.xml")
    server = os.path.join(SAMPLES, "server.xml")
    client_db, server_db = os.path.join(tmp, "client.cdb"), os.path.join(tmp, "server.cdb")
    if not os.path.exists(client_db):
        qzclass.convert_xml_to_cdb(client, client_db)
        qzclass.convert_xml_to_cdb(server, server_db, Mode.Orvane)
    fresh = os.path.join(tmp, "fresh.cdb")

    def calls():
        qzclass.load_classes(client_db)
        qzclass.DynamicClassTable(class_defs=server_db)
        qzclass.convert_xml_to_cdb(client, fresh, mode=Mode.Tessik)
        os.remove(fresh)
        qzclass.merge_cdb_defs(client_db, server_db, fresh)
        os.remove(fresh)
        expect_error(lambda: qzclass.load_classes(os.path.join(tmp, "missing.cdb")))
        expect_error(lambda: qzclass.load_classes(client))  # not a database
        expect_error(lambda: qzclass.load_classes(5))
        expect_error(lambda: qzclass.convert_xml_to_cdb(client, client_db))
        expect_error(lambda: qzclass.convert_xml_to_cdb(client, tmp))
        expect_error(lambda: qzclass.convert_xml_to_cdb(client, fresh, 1))
        expect_error(lambda: qzclass.merge_cdb_defs(client_db, server_db, client_db))
        expect_error(lambda: qzclass.merge_cdb_defs(client_db, server_db))

    return calls


def map_data_calls(tmp):
    import mapdata_writers as w

    nav = os.path.join(tmp, "a.nav")
    nodes = [w.NavNode(0.0, 0.0, 0.0, 1), w.NavNode(1.5, 2.0, -3.0, 2)]
    with open(nav, "wb") as f:
        f.write(w.nav_file(w.zone_nav_data(nodes, [(1, 2), (2, 1)], first=1)))
    poi = os.path.join(tmp, "poi.dat")
    with open(poi, "wb") as f:
        f.write(w.poi_data(zone_names=["Harbor"], goals=[w.Goal(1, 0, 2, (1.0, 2.0, 3.0))],
                           zone_mobs=[w.ZoneMob(qzclass.orv_hash_string("Harbor"), "m")]))
    bad = os.path.join(tmp, "bad")
    with open(bad, "wb") as f:
        f.write(b"\x78\x9c\xff\xff")

    def calls():
        n = qzclass.parse_nav(nav)
        n.to_json(), n.node_count, n.edge_count, n.format
        p = qzclass.parse_poi(path=poi)
        p.to_json(), p.goal_count, p.zone_count, p.zone_mob_count, p.teleporter_zone_count
        expect_error(lambda: qzclass.parse_nav(bad))
        expect_error(lambda: qzclass.parse_poi(bad))
        expect_error(lambda: qzclass.parse_poi(os.path.join(tmp, "missing")))
        expect_error(lambda: qzclass.parse_nav(None))
        expect_error(lambda: qzclass.NavFile())

    return calls


def object_read_calls(tmp):
    import zlib

    from cdb_writer import Class, Db, Enum, Field
    from object_writer import COMPACT, COMPRESSED, NAMES, Bits, Writer, bind_file

    db = Db().add(
        Class(7, "class Thing", fields=[
            Field("n", "U32", (), 1), Field("s", "String", (), 2), Field("e", "Enum", (5,), 3),
            Field("v", "Vector3D", (), 4), Field("l", "WString", (), 5, container=2),
            Field("c", "Class", (7,), 6, storage=1), Field("u", "Class", (7,), 7)]),
        Class(8, "class Bad", fields=[Field("__class__", "U8", (), 1)]),
        Enum(5, "enum E", options=[("ONE", 1)]))
    reader = qzclass.QZBinaryFileReader(qzclass.load_classes(db.write(os.path.join(tmp, "o.cdb"))))
    w, n = Writer(), Writer(COMPACT | NAMES)

    def thing(w, depth):
        child = thing(w, depth - 1) if depth else Bits().put(0, 32)
        return w.obj(7, w.field(1, "U32", 70000), w.field(2, "String", "text \xe9".encode()),
                     w.field(3, ("Enum", 5), "ONE" if w is n else 1),
                     w.field(4, "Vector3D", (1, 2, 3)), w.list_field(5, "WString", ["a", "b"]),
                     w.field(6, ("Class", 7), child), w.field(7, ("Class", 7), w.obj(404)),
                     w.record(99, Bits(b"unknown")))

    files = {}
    for name, data in [
            ("plain", bind_file(thing(w, 3))),
            ("compressed", bind_file(thing(n, 3), COMPACT | NAMES | COMPRESSED)),
            ("cut", bind_file(thing(w, 3))[:-3]),
            ("zlib", b"BINd\x08\x00\x00\x00\x01\x10\x00\x00\x00" + zlib.compress(b"x" * 16)[:-6]
             + b"\xff" * 6),
            ("refused", bind_file(w.obj(8, w.field(1, "U8", 1)))),
            ("raw", bytes(thing(n, 2)))]:
        files[name] = os.path.join(tmp, name + ".bin")
        with open(files[name], "wb") as f:
            f.write(data)

    def calls():
        obj = reader.read_file(files["plain"])
        obj.me = obj  # a cycle only the collector frees
        reader.read_file(files["compressed"]).c.c.me = obj
        reader.read_raw_file(files["raw"], options=6)
        expect_error(lambda: reader.read_file(files["cut"]))
        expect_error(lambda: reader.read_file(files["zlib"]))
        expect_error(lambda: reader.read_file(files["refused"]))
        expect_error(lambda: reader.read_file(os.path.join(tmp, "missing")))
        expect_error(lambda: reader.read_raw_file(files["raw"], -1))
        expect_error(lambda: qzclass.QZBinaryFileReader(None))

    return calls


def object_calls(tmp):
    from cdb_writer import Class, Db, Enum, Field, string_default, u32

    h = qzclass.orv_hash_string
    path = os.path.join(tmp, "objects.cdb")
    Db().add(
        Class(h("A"), "A", base_id=h("B"), fields=[
            Field("me", "Class", (h("A"),)), Field("b", "Class", (h("B"),)),
            Field("v", "Vector3D"), Field("l", "U32", container=1),
            Field("e", "Enum", (h("E"),), default=u32(1)), Field("hp.m_full", "U64"),
            Field("s", "String", default=string_default("text"))]),
        Class(h("B"), "B", fields=[Field("x", "U8"), Field("gone", "Class", (5,))]),
        Class(h("Bad"), "Bad", fields=[Field("x", "U8"), Field("__dict__", "U8")]),
        Enum(h("E"), "E", options=[("One", 1)]),
    ).write(path)
    table = qzclass.load_classes(path)

    def calls():
        a = table.create_class("A")
        a.me, a.b.up = a, a
        a.class_name(), a.base_name(), a.is_known(), str(a), repr(a), list(a)
        list(a.base_class_iter()), a.field_flags("v"), a.field_flags_by_index(0)
        a.field_flags_by_index(99), a.field_flags("nothing")
        expect_error(lambda: a.into_base())
        a.x, a.gone = 1, None
        a.into_base().into_base()
        expect_error(lambda: a.has_unknown_fields())
        a.__unknownfields__ = {1: b"x"}
        a.has_unknown_fields(), a.unknown_fields()
        expect_error(lambda: table.create_class("Bad"))
        table.create_class_by_id(5)
        expect_error(lambda: table.create_class(5))
        expect_error(lambda: table.create_class_by_id(-1))
        expect_error(lambda: a.field_flags(1))
        expect_error(lambda: a.field_flags_by_index("x"))
        qzclass.load_classes(path).create_class("B")

    return calls


def export_calls(tmp):
    from cdb_writer import BitFlags, Class, Db, Enum, Field

    h = qzclass.orv_hash_string
    path = os.path.join(tmp, "export.cdb")
    fields = [Field("me", "Class", (h("A"),), flags=1), Field("l", "Class", (h("A"),), flags=1,
                                                              container=1),
              Field("v", "Vector3D", flags=1), Field("n", "F32", flags=1, container=2),
              Field("e", "Enum", (h("E"),), flags=1), Field("f", "BitFlags", (0,), flags=1),
              Field("s", "String", flags=1), Field("w", "WString", flags=1),
              Field("u", "UUniqueID", flags=1), Field("x", "Unknown", flags=1)]
    Db().add(Class(h("A"), "A", fields=fields), Class(h("D"), "D", fields=fields + fields[:2]),
             Enum(h("E"), "E", kind=5, options=[("One", 1)]),
             BitFlags(options=[("A", 1), ("B", 2)])).write(path)
    table = qzclass.load_classes(path)

    def calls():
        a, d = table.create_class("A"), table.create_class("D")
        a.n, a.e, a.f, a.s, a.l = [0.5, float("nan")], 1, 3, b"\xff", [d, None, 5]
        a.me = d
        a.to_json(), a.to_xml(), d.to_json(), d.to_xml()
        a.s, a.e, a.f, a.l = 5, 1.5, "A", [d]
        a.to_json(), a.to_xml()
        d.me = a  # a cycle
        expect_error(a.to_json)
        expect_error(a.to_xml)
        d.me, a.w = None, 5
        expect_error(a.to_json)
        expect_error(a.to_xml)
        del a.w
        expect_error(a.to_json)
        a.w, a.l = "\x01", (1,)
        expect_error(a.to_json)
        a.l = []
        expect_error(a.to_xml)
        # What the exports keep of a set goes with it.
        fresh = qzclass.load_classes(path).create_class("D")
        fresh.to_json(), fresh.to_xml()

    return calls


CALL_SETS = [
    pytest.param(lambda tmp: foundation_calls, 20000, id="foundation"),
    pytest.param(class_definition_calls, 3000, id="class-definitions"),
    pytest.param(map_data_calls, 10000, id="map-data"),
    pytest.param(object_read_calls, 5000, id="object-reads"),
    pytest.param(object_calls, 10000, id="objects"),
    pytest.param(export_calls, 5000, id="export"),
]


@pytest.mark.skipif(not MEMORY_MEASURED, reason="resident memory says nothing here")
@pytest.mark.parametrize("make_calls, rounds", CALL_SETS)
def test_resident_memory_stays_flat(make_calls, rounds, tmp_path, monkeypatch):
    # The test run keeps every record it captures; these would hide what the module keeps.
    for logger in ("qzclass.classes.xml", "qzclass.python_wrappers", "qzclass.json"):
        monkeypatch.setattr(logging.getLogger(logger), "disabled", True)
    calls = make_calls(str(tmp_path))
    for _ in range(rounds // 10):
        calls()
    gc.collect()
    before = resident_bytes()
    for _ in range(rounds):
        calls()
    gc.collect()
    growth = resident_bytes() - before
    assert growth < 4 * 1024 * 1024, f"grew by {growth} bytes"
