"""Times the definition conversion and loading against a plain XML parse of the same file.

Generates a large class-definition file (tens of thousands of classes, hundreds of thousands of
fields), then prints, as ratios to `xml.etree.ElementTree.parse` of that file:
  convert_xml_to_cdb time (target at most 0.5) and load_classes time (target at most 0.05).
Usage: python bench/bench_defs.py [classes] [fields_per_class]
"""

import os
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import qzclass

TYPES = [
    ("unsigned int", "7"), ("int", "-3"), ("float", "1.5"), ("double", "0.25"), ("bool", "1"),
    ("std::string", "some default text"), ("std::wstring", "wide text"), ("gid", "gid:12345"),
    ("class Vector3D", ""), ("class Color", ""), ("unsigned __int64", "99"),
    ("class SharedPointer<class Item>", ""), ("class Player*", ""),
]


def generate(path: str, classes: int, fields: int) -> None:
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n<Definitions>\n')
        for c in range(classes):
            out.write(f'  <Class Name="class Generated{c}" Base="class Generated{c // 2}">\n')
            for f in range(fields):
                type_name, default = TYPES[(c + f) % len(TYPES)]
                type_name = type_name.replace("<", "&lt;").replace(">", "&gt;")
                default_attr = f' Default="{default}"' if default else ""
                out.write(f'    <Property Name="m_field{f}_{c % 97}" Type="{type_name}" '
                          f'Flags="{7 + (f << 5)}" Container="{"Vector" if f % 5 == 0 else "Static"}"'
                          f'{default_attr}/>\n')
            if c % 10 == 0:
                out.write(f'    <Property Name="m_state" Type="enum State{c}" Flags="2097159">\n'
                          f'      <Enum Name="enum State{c}">\n')
                for o in range(8):
                    out.write(f'        <Option Name="State{o}" Value="{o}"/>\n')
                out.write("      </Enum>\n    </Property>\n")
            out.write("  </Class>\n")
        out.write("</Definitions>\n")


def best_of(runs: int, fn) -> float:
    """The fastest of `runs` calls; each result is released only after its call was timed."""
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
        del result
    return best


def main() -> None:
    classes = int(sys.argv[1]) if len(sys.argv) > 1 else 30000
    fields = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "defs.xml")
        generate(source, classes, fields)
        counter = iter(range(1 << 30))

        def convert():
            qzclass.convert_xml_to_cdb(source, os.path.join(tmp, f"out{next(counter)}.cdb"))

        convert()
        database = os.path.join(tmp, "out0.cdb")
        parse_time = best_of(3, lambda: ElementTree.parse(source))
        convert_time = best_of(3, convert)
        load_time = best_of(5, lambda: qzclass.load_classes(database))
        print(f"definition file: {os.path.getsize(source) / 1e6:.1f} MB, {classes} classes, "
              f"{classes * fields + classes // 10} fields; database {os.path.getsize(database) / 1e6:.1f} MB")
        print(f"ElementTree.parse: {parse_time * 1e3:.0f} ms, convert_xml_to_cdb: "
              f"{convert_time * 1e3:.0f} ms, load_classes: {load_time * 1e3:.1f} ms")
        print(f"convert / parse ratio: {convert_time / parse_time:.3f} (target <= 0.5)")
        print(f"load / parse ratio: {load_time / parse_time:.4f} (target <= 0.05)")


if __name__ == "__main__":
    main()
