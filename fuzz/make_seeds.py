"""Writes the seed inputs of every fuzz harness, made with the test suite's format writers.

Usage: make_seeds.py OUTPUT_DIR

Each harness gets a folder of its own below OUTPUT_DIR. The seeds are small files that reach
the main roads of each reader; the fuzzer finds the rest from them. Needs the built module
(the class databases of the XML samples are made by converting them).
"""

import struct
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))

import qzclass  # noqa: E402
from cdb_writer import (BitFlags, Class, Db, Enum, Field, TYPE_IDS, string_default,  # noqa: E402
                        u32, wstring_default)
from object_writer import COMPACT, COMPRESSED, NAMES, Bits, Writer, bind_file, no_object  # noqa: E402
from mapdata_writers import (Goal, GoalAdjectives, InteractiveGoal, NavNode,  # noqa: E402
                             Teleporter, TeleporterGroup, ZoneMob, nav_file, poi_data,
                             zone_map_data, zone_nav_data)
from xml_defs import document  # noqa: E402

BITS, ENUM = 0x100000, 0x200000
SAMPLES = ROOT / "examples" / "defs"


# Class databases.

def every_type_class(class_id: int, name: str) -> Class:
    """A class with one field of each type id, each with a default where its type has one."""
    defaults = {
        "U8": b"\x07", "I8": b"\xff", "U16": b"\x01\x02", "I16": b"\xfe\xff",
        "U32": u32(5), "I32": u32(-5), "U64": bytes(range(8)), "I64": b"\xff" * 8,
        "F32": struct.pack("<f", 1.5), "F64": struct.pack("<d", -0.25), "Bool": b"\x01",
        "String": string_default("hello"), "WString": wstring_default("wide \U0001F600"),
        "Gid": bytes(8), "BitInt": u32(3) + u32(0), "Vector3D": struct.pack("<3f", 1, 2, 3),
        "PointFloat": struct.pack("<2f", 1, 2), "PointInt": struct.pack("<2i", -1, 2),
        "PointUInt": struct.pack("<2I", 1, 2), "RectFloat": struct.pack("<4f", 1, 2, 3, 4),
        "RectInt": struct.pack("<4i", -1, -2, 3, 4), "RectUInt": struct.pack("<4I", 1, 2, 3, 4),
        "Matrix3x3": struct.pack("<9f", *range(9)), "SizeInt": struct.pack("<2i", 3, -4),
        "SizeFloat": struct.pack("<2f", 0.5, 2), "SizeUInt": struct.pack("<2I", 3, 4),
        "UUniqueID": bytes(range(16)), "Color": b"\x10\x20\x30\x40", "Enum": u32(1),
        "BitFlags": u32(6),
    }
    params = {"BitInt": (24,), "Enum": (77,), "BitFlags": (0,), "Class": (class_id,),
              "SerializeMap": (1, 2), "SerializePair": (3, 4)}
    fields = [Field(name=f"m_{type_name.lower()}", type=type_name, field_id=1000 + type_id,
                    flags=type_id * 3, params=params.get(type_name, ()),
                    container=type_id % 3, storage=type_id % 3, default=defaults.get(type_name))
              for type_name, type_id in TYPE_IDS.items()]
    return Class(class_id, name, base_id=9, fields=fields)


def cdb_seeds() -> dict:
    full = Db(mode=0).add(
        every_type_class(11, "class Everything"),
        Class(12, "class Small", base_id=11, server_only=1,
              fields=[Field(name="m_a", type="U8", field_id=1, default=b"\x01")]),
        Enum(77, "enum Colour", kind=5, value=0, options=[("Red", 0), ("Green", 1), ("Blue", -1)]),
        Enum(78, None, kind=0, value=0xFF, options=[("A", 0x10)]),
        BitFlags(kind=4, value=0, options=[("CanJump", 1), ("CanSwim", 2)]),
        BitFlags(kind=2, value=0x8000, options=[]))
    # Bytes that read well but lose something: a later duplicate string, repeated class ids,
    # a has_default of 7, a Bool default of 2, an enum number beyond its kind, a default on a
    # type that has none, and bytes after the end.
    lossy = Db(mode=1, strings=["x", "x", "y"]).add(
        Class(5, "x", fields=[Field(name="y", type="U8", default=b"\x01", has_default=7),
                              Field(name="x", type="Bool", default=b"\x02"),
                              Field(name=None, type="Class", params=(5,), default=b"")]),
        Class(5, "y", server_only=3),
        Enum(1, "x", kind=1, value=0x1FF, options=[("y", 0x123)]))
    return {
        "empty-orvane": bytes(Db(mode=0)),
        "empty-tessik": bytes(Db(mode=1)),
        "full": bytes(full),
        "lossy": bytes(lossy) + b"after",
        "short": bytes(full)[:40],
        "bad-type": bytes(Db().add(Class(1, "a", fields=[Field(name="f", type_id=35)]))),
    }


def converted_samples(mode) -> dict:
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        for sample in sorted(SAMPLES.glob("*.xml")):
            target = Path(tmp) / (sample.stem + ".cdb")
            qzclass.convert_xml_to_cdb(str(sample), str(target), mode)
            out[sample.stem] = target.read_bytes()
    return out


# Class-definition XML: the harness takes a mode byte, then the document.

XML_BODIES = {
    "types": "".join(
        f'<Property Name="m_{i}" Type="{t}" Flags="{7 + i}" Container="Static" Default="{d}"/>'
        for i, (t, d) in enumerate([
            ("unsigned char", "12"), ("char", "-"), ("unsigned short", "+7"), ("short", "-128"),
            ("unsigned int", "4294967295"), ("int", "-5"), ("unsigned __int64", "18446744073709551615"),
            ("__int64", "-9223372036854775808"), ("float", "1e3"), ("double", "-inf"),
            ("bool", "false"), ("std::string", "text"), ("std::wstring", "wide \u00e9"),
            ("gid", "gid:1001"), ("bi3", "5"), ("u24", "16777215"), ("class Vector3D", "1,2,3"),
            ("class Point<float>", ""), ("class Rect<int>", ""), ("class Matrix3x3", ""),
            ("class Size<unsigned int>", ""), ("class UUniqueID", ""), ("class Color", ""),
            ("TessikNameIndices", ""), ("bf4", "1"), ("class Euler", ""), ("s24", "1"),
            ("SerializePair<int, class Foo>", ""), ("SerializeMap<std::string, float>", ""),
            ("class SharedPointer<class Item>", ""), ("char**", "1"), ("struct Thing", ""),
            ("unsigned __int128", "1"), ("", ""),
        ])),
    "options": (
        f'<Property Name="m_state" Type="enum State" Flags="{ENUM | 7}" Default="1">'
        '<Enum Name="enum State"><Option Name="Idle" Value="0"/><Option Name="Walk" Value="1"/>'
        '<Option Name="Moving" Value="Walk"/></Enum></Property>'
        f'<Property Name="m_bits" Type="unsigned char" Flags="{BITS | 7}" Default="3">'
        '<Enum><Option Name="A" Value="1"/><Option Name="B" Value="256"/>'
        '<Option Name="C" Value="A"/></Enum></Property>'
        f'<Property Name="m_u32" Type="u32" Flags="{BITS}" Container="List">'
        '<Enum><Option Name="All" Value="-2147483648"/></Enum></Property>'
        f'<Property Name="m_wrong" Type="std::string" Flags="{BITS | ENUM}" Default="x"/>'
        '<Enum Name="enum State"><Option Name="Ignored" Value="9"/></Enum>'),
    "pointers": (
        '<Property Name="a" Type="class SharedPointer&lt;class SharedPointer&lt;class Foo&gt;&gt;"/>'
        '<Property Name="b" Type="class Foo*" Pointer="false"/>'
        '<Property Name="c" Type="class Foo" Container="Vector" Pointer="1"/>'),
}


def xml_documents() -> dict:
    docs = {name: document(f'<Class Name="class {name}" Base="class Base">{body}</Class>')
            for name, body in XML_BODIES.items()}
    docs.update({
        "outside-a-class": document('<Property Name="early" Type="int"/>'
                                    '<Class Name="A"><class><Property Name="p" Type="int"/>'
                                    '</class></Class><Class/>'),
        "namespaced": document('<q:Class xmlns:q="urn:x" q:Name="N">'
                               '<q:Property q:Name="n" q:Type="float"/></q:Class>'),
        "entities": document('<Class Name="&e;"><Property Name="&#x41;" Type="&t;"/></Class>',
                             prolog='<!DOCTYPE Definitions [<!ENTITY e "Ent">'
                                    '<!ENTITY t "unsigned int">]>\n'),
        "cut-short": document('<Class Name="A"/><Class Name="B"><Property Name="b"')[:-20],
        "cycle": document(f'<Class Name="A"><Property Name="e" Type="enum L" Flags="{ENUM}">'
                          '<Enum Name="enum L"><Option Name="Loop" Value="Loop2"/>'
                          '<Option Name="Loop2" Value="Loop"/></Enum></Property></Class>'),
        "bad-flags": document('<Class Name="A"><Property Name="a" Type="int" Flags="0x10"/></Class>'),
        "bad-container": document('<Class Name="A"><Property Name="a" Container="vector"/></Class>'),
        "type-before-name": document('<Class Name="A"><Property Type="int" Name="a"/></Class>'),
        "bad-bitflags": document(f'<Class Name="A"><Property Name="a" Type="u64" Flags="{BITS}">'
                                 '<Enum><Option Name="x" Value="1"/></Enum></Property></Class>'),
    })
    for sample in sorted(SAMPLES.glob("*.xml")):
        docs["sample-" + sample.stem] = sample.read_text(encoding="utf-8")
    return docs


def xml_seeds() -> dict:
    out = {}
    for name, text in xml_documents().items():
        out[name] = b"\x00" + text.encode("utf-8")
        out[name + "-tessik"] = b"\x01" + text.encode("utf-8")
    return out


# Merge: the client's database followed by the server's.

def merge_seeds(samples: dict) -> dict:
    def fields(n, start=0):
        return [Field(name=f"f{i}", type="U32", field_id=i, default=u32(i))
                for i in range(start, start + n)]

    client = Db().add(Class(1, "Shared", fields=fields(2)), Class(2, "ClientOnly"),
                      Enum(10, "E", options=[("a", 1)]), BitFlags(options=[("c", 1)]))
    server = Db().add(
        Class(1, "Shared", fields=fields(4) + [Field(name="bits", type="BitFlags", params=(1,),
                                                     field_id=99)]),
        Class(3, "ServerOnly", fields=[Field(name="b", type="BitFlags", params=(0,)),
                                       Field(name="b2", type="BitFlags", params=(0,)),
                                       Field(name="far", type="BitFlags", params=(7,))]),
        Enum(10, "E", options=[("b", 2)]), Enum(11, "F"),
        BitFlags(options=[("s", 1)]), BitFlags(kind=0, options=[("t", 2)]))
    return {
        "classes": bytes(client) + bytes(server),
        "samples": samples["client"] + samples["server"],
        "modes": bytes(Db(mode=0)) + bytes(Db(mode=1)),
        "no-server": bytes(client),
    }


# Navigation files: inflated data (which the harness also reads as such), and whole files.

def nav_seeds() -> dict:
    nodes = [NavNode(1.5, -2.0, 3.25, 7), NavNode(float("nan"), 0.0, 1e20, 8)]
    data = {
        "zone-nav": zone_nav_data(nodes, [(7, 8), (8, 7)], first=1, rest=b"tail"),
        "zone-map": zone_map_data(["Zone A", b"bad \xff utf-8", ""], [(0, 1), (2, 0)]),
        "zone-map-empty": zone_map_data([], [], filler=1),
        "zero": bytes(16),
    }
    out = dict(data)
    out.update({"file-" + name: nav_file(raw) for name, raw in data.items()})
    out["file-cut"] = nav_file(data["zone-map"])[:-9]
    return out


def poi_seeds() -> dict:
    names = ["Harbor", "Old Town", "dup-\u00e9"]
    full = poi_data(
        zone_names=names,
        goals=[Goal(1, 0, 5, (1.0, 2.0, 3.0), True, False, True), Goal(2, 3, 6)],
        interactive_goals=[InteractiveGoal(qzclass.orv_hash_string("Harbor"), [1, 2]),
                           InteractiveGoal(12345)],
        teleporters=[TeleporterGroup(qzclass.orv_hash_string("Dest"),
                                     [Teleporter("Dest", (0.5, float("inf"), 0.0)),
                                      Teleporter("Old Town")])],
        goal_adjectives=[GoalAdjectives(1, [3, 4]), GoalAdjectives(2)],
        zone_mobs=[ZoneMob(qzclass.orv_hash_string("Dest"), "mob.nif"), ZoneMob(1, "")])
    return {
        "full": full,
        "empty": poi_data(),
        "bad-utf8": poi_data(zone_names=[b"\xc3"]),
        "short": full[:50],
    }


# Objects, by the definitions of fuzz/object_defs.xml: the raw harness takes a flags byte and
# then the record, the file harness whole "BINd" files.

ITEMS = {
    "unsigned char": ("U8", 200), "char": ("I8", -3), "unsigned short": ("U16", 60000),
    "short": ("I16", -2), "unsigned int": ("U32", 7), "int": ("I32", -7),
    "unsigned __int64": ("U64", 2**63), "__int64": ("I64", -1), "float": ("F32", 1.5),
    "double": ("F64", -2.25), "bool": ("Bool", True), "std::string": ("String", "text"),
    "std::wstring": ("WString", "wide \u00e9\U0001F600"), "gid": ("Gid", 99),
    "bi3": (("BitInt", 3), 5), "u24": (("BitInt", 24), 0xFFFFFF),
    "class Vector3D": ("Vector3D", (1, 2, 3)), "class Point<float>": ("PointFloat", (1, 2)),
    "class Point<int>": ("PointInt", (-1, 2)), "class Point<unsigned int>": ("PointUInt", (1, 2)),
    "class Rect<float>": ("RectFloat", (1, 2, 3, 4)), "class Rect<int>": ("RectInt", (-1, 2, 3, 4)),
    "class Rect<unsigned int>": ("RectUInt", (1, 2, 3, 4)),
    "class Matrix3x3": ("Matrix3x3", range(9)), "class Size<int>": ("SizeInt", (3, -4)),
    "class Size<float>": ("SizeFloat", (0.5, 2)), "class Size<unsigned int>": ("SizeUInt", (3, 4)),
    "class UUniqueID": ("UUniqueID", range(16)), "class Color": ("Color", (1, 2, 3, 4)),
}


def object_classes() -> dict:
    """Class name -> its fields as (name, type text, container, flags), in order."""
    root = ElementTree.parse(ROOT / "fuzz" / "object_defs.xml").getroot()
    return {cls.get("Name"): [(p.get("Name"), p.get("Type"), p.get("Container", "Static"),
                               int(p.get("Flags", "0"))) for p in cls.iter("Property")]
            for cls in root.iter("Class")}


def object_record(w: Writer, classes: dict, name: str, depth: int = 0) -> Bits:
    """An object of class `name` with a record for each of its fields."""
    records = []
    for field, type_text, container, flags in classes[name]:
        field_hash = qzclass.hash_field_type(field, type_text)
        if flags & BITS or type_text.startswith("enum "):
            type_ = "BitFlags" if flags & BITS else "Enum"
            value = ("CanJump" if flags & BITS else "Angry") if w.names else 2
        elif type_text in ITEMS:
            type_, value = ITEMS[type_text]
        elif type_text.startswith("class "):
            type_ = "Class"
            target = type_text.removeprefix("class SharedPointer<").rstrip(">*")
            value = (object_record(w, classes, target, depth + 1)
                     if target in classes and depth < 1 else no_object())
        else:  # a type the decoder passes over: a few bytes it skips, after a count for a list
            data = Bits()
            if container != "Static":
                w.count(data, 1)
            records.append(w.record(field_hash, data.put_bytes(b"\x01\x02\x03")))
            continue
        if container == "Static":
            records.append(w.field(field_hash, type_, value))
        else:
            records.append(w.list_field(field_hash, type_, [value, value]))
    # A field the class lacks, of whole bytes: the record after one of a size that is not
    # (a bool's, say) would be read a byte short.
    records.append(w.record(0x12345678, Bits().put(5, 16)))
    return w.obj(qzclass.orv_hash_string(name), *records)


def with_dictionary(data: bytes) -> bytes:
    """A zlib stream that needs a preset dictionary."""
    packer = zlib.compressobj(zdict=b"qz")
    return packer.compress(data) + packer.flush()


def object_seeds() -> tuple[dict, dict]:
    classes = object_classes()
    raw, files = {}, {}
    for flags in (0, COMPACT, NAMES, COMPACT | NAMES):
        record = bytes(object_record(Writer(flags), classes, "class Everything"))
        raw[f"everything-{flags}"] = bytes([flags]) + record
        files[f"plain-{flags}"] = bind_file(record, flags)
        files[f"compressed-{flags}"] = bind_file(record, flags | COMPRESSED)
    item = bytes(Writer().obj(qzclass.orv_hash_string("class Item")))
    raw.update({"item": b"\x00" + item, "none": bytes(5),
                "unknown-class": b"\x00" + bytes(Writer().obj(404, Bits().put(7, 8)))})
    files.update({
        "marker-0": bind_file(item, COMPRESSED, marker=0),
        "declared-large": bind_file(item, COMPRESSED, size=1 << 20),
        "declared-small": bind_file(item, COMPRESSED, size=3),
        "cut-stream": bind_file(item, COMPRESSED)[:-4],
        "dictionary": bind_file(item, COMPRESSED, stream=with_dictionary(item)),
        "no-magic": b"XXXX" + item,
    })
    return raw, files


def write_seeds(out: Path, seeds: dict) -> None:
    """Each harness's seeds, {harness: {name: bytes}}, into a folder of its own below `out`."""
    for harness, inputs in seeds.items():
        folder = out / harness
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in inputs.items():
            (folder / name).write_bytes(data)


def main() -> None:
    out = Path(sys.argv[1])
    samples = converted_samples(qzclass.Mode.Orvane)
    tessik_samples = converted_samples(qzclass.Mode.Tessik)
    cdb = cdb_seeds()
    cdb.update({"sample-" + k: v for k, v in samples.items()})
    cdb.update({"sample-tessik-" + k: v for k, v in tessik_samples.items()})
    raw_objects, object_files = object_seeds()
    write_seeds(out, {"cdb": cdb, "xml": xml_seeds(), "merge": merge_seeds(samples),
                      "nav": nav_seeds(), "poi": poi_seeds(), "object": raw_objects,
                      "bind": object_files})


if __name__ == "__main__":
    main()
