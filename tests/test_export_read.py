"""Exports of objects read from object files: what the reader leaves in their attributes."""

import json

import pytest

from cdb_writer import Class, Db, Enum, Field
from export_helpers import SAVE
from object_fixtures import LIST, POINTER, reading  # noqa: F401
from object_writer import Bits, Writer, bind_file, no_object

THING, INNER, ENUM = 7, 8, 5


def database():
    db = Db()
    db.add(Class(THING, "class Thing", fields=[
        Field("id", "U32", (), 1, flags=SAVE), Field("name", "String", (), 2, flags=SAVE),
        Field("kind", "Enum", (ENUM,), 3, flags=SAVE), Field("pos", "Vector3D", (), 4),
        Field("inner", "Class", (INNER,), 5, flags=SAVE, storage=POINTER),
        Field("items", "Class", (INNER,), 6, flags=SAVE, container=LIST)]))
    db.add(Class(INNER, "class Inner", fields=[Field("x", "I16", (), 20, flags=SAVE)]))
    db.add(Enum(ENUM, "enum Kind", kind=5, options=[("ONE", 1), ("TWO", 2)]))
    return db


def unknown_field(field_hash: int, data: bytes) -> Bits:
    return Bits().put(64 + 8 * len(data), 32).put(field_hash, 32).put_bytes(data)


def test_read_objects_export_what_they_hold(reading, records):
    w = Writer()
    inner = w.obj(INNER, w.field(20, "I16", -5))
    stranger = w.obj(404, unknown_field(1, b"xy"))
    data = bind_file(w.obj(
        THING, w.field(1, "U32", 7), w.field(2, "String", "caf\u00e9".encode()),
        w.field(3, ("Enum", ENUM), 2), w.field(4, "Vector3D", (0.5, 1, 0.1)),
        w.field(5, ("Class", INNER), stranger), unknown_field(99, b"?"),
        w.list_field(6, ("Class", INNER), [inner, no_object(), stranger])))
    obj = reading(database()).file(data)
    assert obj.has_unknown_fields()
    unknown = {"__unknown__": True, "__class__": 404, "data": list(bytes(stranger)[8:])}
    assert json.loads(obj.to_json()) == {
        "__class__": "class Thing", "id": 7, "name": [0x63, 0x61, 0x66, 0xC3, 0xA9],
        "kind": "TWO", "pos": {"x": 0.5, "y": 1.0, "z": 0.10000000149011612},
        "inner": unknown, "items": [{"__class__": "class Inner", "x": -5},
                                    {"__class__": "class Inner", "x": 0}, unknown]}
    assert records("qzclass.json") == []
    inner_lines = ["    <items>", '      <Class Name="class Inner">', "        <x>{}</x>",
                   "      </Class>", "    </items>"]
    assert obj.to_xml() == "\n".join([
        "<Objects>", '  <Class Name="class Thing">', "    <id>7</id>", "    <kind>TWO</kind>",
        "    <inner />", *inner_lines, *inner_lines, "    <items />", "  </Class>",
        "</Objects>"]).format(-5, 0)
    assert records("qzclass.json") == [
        ("WARNING", "String data is not a valid UTF-8 string, skipping for now")]


def test_a_read_object_changed_from_python(reading):
    w = Writer()
    obj = reading(database()).file(bind_file(w.obj(THING, w.field(1, "U32", 7))))
    obj.name, obj.kind, obj.items = "text", 1, [obj.inner]
    assert json.loads(obj.to_json()) == {
        "__class__": "class Thing", "id": 7, "name": "text", "kind": 1,
        "pos": {"x": 0.0, "y": 0.0, "z": 0.0}, "inner": None, "items": []}
    assert "<kind>ONE</kind>" in obj.to_xml()
    del obj.pos
    assert "<name>text</name>" in obj.to_xml()  # the field is not saved
    with pytest.raises(AttributeError):
        obj.to_json()
