"""Times the definition conversion and loading against a plain XML parse of the same file.

Generates class-definition files shaped like real ones (every field with a default, field names
distinct across the file), converts them and prints, as ratios to `xml.etree.ElementTree.parse`
of the XML file:
  load_classes (target at most 0.03) and convert_xml_to_cdb (target at most 0.2),
and the cost per class of load_classes on a file four times the size against the base file
(target at most 1.3). A file whose field names repeat from class to class is the second case.
Each call is timed until its result has been released; the rounds are interleaved and the best
round of each call counts.

Usage: python bench/bench_defs.py [--classes N] [--fields N] [--rounds N]
"""

import argparse
import os
import statistics
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import qzclass

# Type text and default text; the class types carry no default in the database.
TYPES = [
    ("unsigned int", "7"), ("int", "-3"), ("float", "1.5"), ("double", "0.25"), ("bool", "1"),
    ("std::string", "some default text"), ("std::wstring", "wide text"), ("gid", "gid:12345"),
    ("class Vector3D", "0,0,0"), ("class Color", "255,255,255,255"), ("unsigned __int64", "99"),
    ("unsigned char", "3"), ("short", "-12"), ("class SharedPointer<class Item>", "0"),
]
WORDS = ["template", "display", "behavior", "cooldown", "effect", "target", "spell", "school",
         "level", "range", "duration", "visual", "sound", "state", "quest", "reward"]


def field_name(c: int, f: int, distinct: bool) -> str:
    word = WORDS[(c * 7 + f) % len(WORDS)]
    return f"m_{word}Value{c}_{f}" if distinct else f"m_{word}Value{f}"


def generate(path: str, classes: int, fields: int, distinct: bool) -> None:
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n<Definitions>\n')
        for c in range(classes):
            lines = [f'  <Class Name="class GeneratedClass{c}" Base="class GeneratedClass{c // 2}">\n']
            for f in range(fields):
                type_name, default = TYPES[(c + f) % len(TYPES)]
                type_name = type_name.replace("<", "&lt;").replace(">", "&gt;")
                container = "Vector" if f % 5 == 0 else "Static"
                lines.append(f'    <Property Name="{field_name(c, f, distinct)}" Type="{type_name}" '
                             f'Flags="{7 + (f << 5)}" Container="{container}" '
                             f'Default="{default}"/>\n')
            if c % 10 == 0:
                lines.append(f'    <Property Name="m_state{c}" Type="enum State{c}" '
                             f'Flags="2097159" Default="State0">\n'
                             f'      <Enum Name="enum State{c}">\n')
                lines.extend(f'        <Option Name="State{o}" Value="{o}"/>\n' for o in range(8))
                lines.append("      </Enum>\n    </Property>\n")
            lines.append("  </Class>\n")
            out.write("".join(lines))
        out.write("</Definitions>\n")


def timed(fn) -> float:
    """One call, timed until its result has been released."""
    start = time.perf_counter()
    result = fn()
    del result
    return time.perf_counter() - start


class Case:
    def __init__(self, tmp: str, label: str, classes: int, fields: int, distinct: bool,
                 parse: bool = True):
        self.label, self.classes = label, classes
        self.source = os.path.join(tmp, f"{label}.xml")
        generate(self.source, classes, fields, distinct)
        self.tmp, self.outputs = tmp, 0
        self.database = self.convert_once()
        self.parse = parse
        self.times = {"parse": [], "convert": [], "load": []}

    def convert_once(self) -> str:
        self.outputs += 1
        output = os.path.join(self.tmp, f"{self.label}-{self.outputs}.cdb")
        qzclass.convert_xml_to_cdb(self.source, output)
        return output

    def round(self, loads: int) -> None:
        if self.parse:
            self.times["parse"].append(timed(lambda: ElementTree.parse(self.source)))
            self.times["convert"].append(timed(self.convert_once))
            os.remove(os.path.join(self.tmp, f"{self.label}-{self.outputs}.cdb"))
        self.times["load"].extend(timed(lambda: qzclass.load_classes(self.database))
                                  for _ in range(loads))

    def best(self, what: str) -> float:
        return min(self.times[what])

    def describe(self) -> str:
        return (f"{self.label}: {os.path.getsize(self.source) / 1e6:.1f} MB of XML, "
                f"{self.classes} classes, database {os.path.getsize(self.database) / 1e6:.1f} MB")


def spread(samples: list) -> str:
    """How far the best round is from the median one."""
    best, median = min(samples), statistics.median(samples)
    return f"{(median / best - 1) * 100:.0f}%"


def report_ratio(label: str, case: Case, what: str, target: float) -> None:
    ratio = case.best(what) / case.best("parse")
    print(f"  {label}: {ratio:.4f} (target <= {target}); {what} {case.best(what) * 1e3:.1f} ms, "
          f"parse {case.best('parse') * 1e3:.0f} ms, spread {spread(case.times[what])} / "
          f"{spread(case.times['parse'])}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--classes", type=int, default=20000)
    parser.add_argument("--fields", type=int, default=13)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        distinct = Case(tmp, "distinct", args.classes, args.fields, True)
        repeated = Case(tmp, "repeated", args.classes, args.fields, False)
        large = Case(tmp, "distinct-x4", 4 * args.classes, args.fields, True, parse=False)
        for case in (distinct, repeated, large):
            print(case.describe())
        for _ in range(args.rounds):
            for case in (distinct, repeated, large):
                case.round(loads=3)
        for case in (distinct, repeated):
            print(f"{case.label} names:")
            report_ratio("load_classes / ElementTree.parse", case, "load", 0.03)
            report_ratio("convert_xml_to_cdb / ElementTree.parse", case, "convert", 0.2)
        per_class = large.best("load") / large.classes
        base = distinct.best("load") / distinct.classes
        print(f"load_classes per class, four times the file / base: {per_class / base:.3f} "
              f"(target <= 1.3); {per_class * 1e9:.0f} ns against {base * 1e9:.0f} ns, "
              f"spread {spread(large.times['load'])} / {spread(distinct.times['load'])}")


if __name__ == "__main__":
    main()
