"""Times PyQZDynamicClass.to_json and to_xml on the object of bench_read.py (about 50,000 nested
objects with a dozen fields each, read from its object file) against the standard fast ways of
writing the same data: orjson.dumps of the equal dict tree with two-blank indentation, and
xml.etree.ElementTree.tostring of the equal, already built element tree. Prints both ratios.

orjson is needed only here:

    python3 -m pip install orjson
    python3 bench/bench_export.py [--objects N] [--rounds N]
"""

import argparse
import gc
import json
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import orjson  # noqa: E402

import qzclass  # noqa: E402
from bench_read import best_of, database, object_file, plain_tree  # noqa: E402

SAVE = 0x1


def read_object(objects: int):
    """The tree of bench_read.py as a read object, every field saved."""
    with tempfile.TemporaryDirectory() as tmp:
        db_path, file_path = Path(tmp) / "bench.cdb", Path(tmp) / "bench.bin"
        database(db_path, flags=SAVE)
        file_path.write_bytes(object_file(plain_tree(objects)))
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes(str(db_path)))
        return reader.read_file(str(file_path))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objects", type=int, default=50_000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    obj = read_object(args.objects)
    json_text, xml_text = obj.to_json(), obj.to_xml()
    tree = json.loads(json_text)
    element = ET.fromstring(xml_text)
    assert orjson.dumps(tree, option=orjson.OPT_INDENT_2).decode() == json_text, \
        "to_json disagrees with orjson"
    assert ET.tostring(element, encoding="unicode") == xml_text, "to_xml disagrees with ElementTree"
    print(f"{args.objects} objects; JSON {len(json_text)} bytes, XML {len(xml_text)} bytes")
    del json_text, xml_text
    gc.collect()
    t_json, t_orjson, t_xml, t_etree = best_of(
        args.rounds, obj.to_json, lambda: orjson.dumps(tree, option=orjson.OPT_INDENT_2),
        obj.to_xml, lambda: ET.tostring(element))
    print(f"to_json {t_json * 1e3:.1f} ms, orjson.dumps {t_orjson * 1e3:.1f} ms: "
          f"ratio {t_json / t_orjson:.3f} (target <= 1.5)")
    print(f"to_xml {t_xml * 1e3:.1f} ms, ElementTree.tostring {t_etree * 1e3:.1f} ms: "
          f"ratio {t_xml / t_etree:.3f} (target <= 0.1)")


if __name__ == "__main__":
    main()
