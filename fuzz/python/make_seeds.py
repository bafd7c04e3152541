"""Writes the seed inputs of the Python harnesses, made with the test suite's format writers.

Usage: make_seeds.py OUTPUT_DIR

The read harnesses take the object files and records that the core harnesses start from
(fuzz/make_seeds.py), behind a control byte: as they are, with a nested read and with a stop.
The assign harness takes bytes that it reads as a script of choices; its seeds are a few fixed
byte patterns, each a different opening of that script.
"""

import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from make_seeds import object_classes, object_record, object_seeds, write_seeds  # noqa: E402
from object_writer import COMPACT, NAMES, Writer, bind_file  # noqa: E402

CONTROLS = {"": 0x00, "-nested": 0x80, "-stop": 0x40}


def main() -> None:
    out = Path(sys.argv[1])
    raw, files = object_seeds()
    # Objects of every field without the nested ones: each a quarter of the size, so that most
    # of the time goes to mutating the fields themselves.
    classes = object_classes()
    for flags in (0, COMPACT, NAMES, COMPACT | NAMES):
        record = bytes(object_record(Writer(flags), classes, "class Everything", depth=1))
        raw[f"flat-{flags}"] = bytes([flags]) + record
        files[f"flat-{flags}"] = bind_file(record, flags)
    write_seeds(out, {
        "read_file": {name + suffix: bytes([control]) + data
                      for name, data in files.items() for suffix, control in CONTROLS.items()},
        # The raw harness's first byte already holds the options, in its low bits.
        "read_raw_file": {name + suffix: bytes([data[0] | control]) + data[1:]
                          for name, data in raw.items() for suffix, control in CONTROLS.items()},
        "assign": {f"pattern-{n}": random.Random(n).randbytes(64 << (n % 4)) for n in range(16)},
    })


if __name__ == "__main__":
    main()
