"""Times PyQZDynamicClass.to_json and to_xml against the fast ways a user would pick instead:

- to_json of the object of bench_read.py (about 50,000 nested objects with a dozen fields each,
  read from its object file) against orjson.dumps of the equal dict tree with two-blank
  indentation;
- to_json of one object holding 4 million bools, and of one holding 2 million U32 values,
  against orjson.dumps of the equal dicts (the texts are byte-identical);
- to_xml of the 50,000 objects, every field saved, against lxml.etree.tostring with pretty
  printing of an equal, already built element tree;
- to_json of a small tree of two objects, the cost of a call that most of a small file's export
  is, against orjson.dumps of its equal dict (no target: for the record).

Every figure is the best of interleaved rounds, timed until the result is released. Prints the
five ratios. orjson and lxml are needed only here:

    python3 -m pip install orjson lxml
    python3 bench/bench_export.py [--objects N] [--bools N] [--numbers N] [--rounds N]
"""

import argparse
import gc
import json
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))
sys.path.insert(0, str(HERE))

import orjson  # noqa: E402
from lxml import etree  # noqa: E402

import qzclass  # noqa: E402
from bench_read import best_of, database, object_file, plain_tree  # noqa: E402
from cdb_writer import Class, Db, Field  # noqa: E402

SAVE = 0x1
LIST = 2
BOOLS, NUMBERS = "class BenchBools", "class BenchNumbers"


def read_object(objects: int):
    """The tree of bench_read.py as a read object, every field saved."""
    with tempfile.TemporaryDirectory() as tmp:
        db_path, file_path = Path(tmp) / "bench.cdb", Path(tmp) / "bench.bin"
        database(db_path, flags=SAVE)
        file_path.write_bytes(object_file(plain_tree(objects)))
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes(str(db_path)))
        return reader.read_file(str(file_path))


def list_objects(bools: int, numbers: int):
    """An object of one Bool list and one of one U32 list, with their equal dicts."""
    db = Db()
    for name, type_ in ((BOOLS, "Bool"), (NUMBERS, "U32")):
        field_id = qzclass.hash_field_type("m_values", type_)
        db.add(Class(qzclass.orv_hash_string(name), name,
                     fields=[Field("m_values", type_, (), field_id, flags=SAVE, container=LIST)]))
    with tempfile.TemporaryDirectory() as tmp:
        db_path = Path(tmp) / "lists.cdb"
        db.write(db_path)
        table = qzclass.load_classes(str(db_path))
    made = []
    for name, values in ((BOOLS, [i % 3 == 0 for i in range(bools)]),
                         (NUMBERS, [(i * 2654435761) % 2**32 for i in range(numbers)])):
        obj = table.create_class(name)
        obj.m_values = values
        made.append((obj, {"__class__": name, "m_values": values}))
    return made


def indented(tree):
    return orjson.dumps(tree, option=orjson.OPT_INDENT_2)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objects", type=int, default=50_000)
    parser.add_argument("--bools", type=int, default=4_000_000)
    parser.add_argument("--numbers", type=int, default=2_000_000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    obj = read_object(args.objects)
    json_text, xml_text = obj.to_json(), obj.to_xml()
    tree = json.loads(json_text)
    assert indented(tree).decode() == json_text, "to_json disagrees with orjson"
    element = etree.fromstring(xml_text, etree.XMLParser(remove_blank_text=True))
    lxml_text = etree.tostring(element, pretty_print=True, encoding="unicode")
    # lxml writes an empty element without the blank before "/>" and ends with a line feed.
    assert lxml_text.replace("/>", " />") == xml_text + "\n", "to_xml disagrees with lxml"
    (bools, bools_tree), (numbers, numbers_tree) = list_objects(args.bools, args.numbers)
    for made, plain in ((bools, bools_tree), (numbers, numbers_tree)):
        assert made.to_json() == indented(plain).decode(), "a list disagrees with orjson"
    print(f"{args.objects} objects: JSON {len(json_text)} bytes, XML {len(xml_text)} bytes; "
          f"{args.bools} bools; {args.numbers} U32")
    del json_text, xml_text, lxml_text
    gc.collect()

    t_json, t_orjson, t_bools, t_orjson_bools, t_numbers, t_orjson_numbers, t_xml, t_lxml = \
        best_of(args.rounds,
                obj.to_json, lambda: indented(tree),
                bools.to_json, lambda: indented(bools_tree),
                numbers.to_json, lambda: indented(numbers_tree),
                obj.to_xml,
                lambda: etree.tostring(element, pretty_print=True, encoding="unicode"))
    for what, ours, theirs, peer, target in (
            ("to_json tree", t_json, t_orjson, "orjson", 1.0),
            ("to_json bools", t_bools, t_orjson_bools, "orjson", 1.1),
            ("to_json U32", t_numbers, t_orjson_numbers, "orjson", 0.9),
            ("to_xml tree", t_xml, t_lxml, "lxml", 0.6)):
        print(f"{what:<14} {ours * 1e3:7.1f} ms, {peer} {theirs * 1e3:7.1f} ms: "
              f"ratio {ours / theirs:.3f} (target <= {target})")

    small = read_object(2)
    small_tree = json.loads(small.to_json())
    calls = 2000
    t_small, t_orjson_small = best_of(args.rounds, lambda: [small.to_json() for _ in range(calls)],
                                      lambda: [indented(small_tree) for _ in range(calls)])
    print(f"to_json small  {t_small / calls * 1e6:7.2f} us, orjson {t_orjson_small / calls * 1e6:7.2f}"
          f" us: ratio {t_small / t_orjson_small:.3f} (two objects, per call)")


if __name__ == "__main__":
    main()
