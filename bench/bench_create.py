"""Times DynamicClassTable.create_class of a class with a dozen defaulted fields, per object,
against copy.deepcopy of an equal plain-Python object, and prints the ratio (target: <= 0.5).

    python3 bench/bench_create.py [--objects N] [--rounds N]

`compare_create` is the measurement itself, for other benchmarks to print beside theirs.
"""

import argparse
import copy
import struct
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

import qzclass  # noqa: E402
from cdb_writer import (Class, Db, Enum, Field, string_default, u32,  # noqa: E402
                        wstring_default)

CLASS_NAME = "BenchRecord"


def record_class() -> tuple[Class, Enum]:
    h = qzclass.orv_hash_string
    state = Enum(h("State"), "State", kind=5, options=[("Idle", 0), ("Busy", 1)])
    fields = [
        Field("m_level", "U8", default=b"\x07"),
        Field("m_score", "I32", default=struct.pack("<i", -40)),
        Field("m_owner.m_full", "Gid", default=struct.pack("<Q", 2**40 + 3)),
        Field("m_speed", "F32", default=struct.pack("<f", 1.5)),
        Field("m_weight", "F64", default=struct.pack("<d", 0.25)),
        Field("m_active", "Bool", default=b"\x01"),
        Field("m_name", "String", default=string_default("record")),
        Field("m_title", "WString", default=wstring_default("Title")),
        Field("m_state", "Enum", (h("State"),), default=u32(1)),
        Field("m_position", "Vector3D", default=struct.pack("<3f", 1, 2, 3)),
        Field("m_tint", "Color", default=bytes([10, 20, 30, 255])),
        Field("m_children", "U32", container=2),
    ]
    return Class(h(CLASS_NAME), CLASS_NAME, fields=fields), state


class Plain:
    """A plain-Python object: attributes in its instance dictionary."""

    def __init__(self, **attributes):
        self.__dict__.update(attributes)


def plain_equal(obj) -> Plain:
    """A plain object with the same attributes and values; value objects become plain ones."""
    def plain_value(v):
        if isinstance(v, qzclass.Vector3D):
            return Plain(x=v.x, y=v.y, z=v.z)
        if isinstance(v, qzclass.Color):
            return Plain(r=v.r, g=v.g, b=v.b, a=v.a)
        return v

    return Plain(**{name: plain_value(value) for name, value in obj})


def per_object(run, objects: int) -> float:
    start = time.perf_counter()
    for _ in range(objects):
        run()  # each result is released as the next one is made
    return (time.perf_counter() - start) / objects


def compare_create(objects: int = 20000, rounds: int = 5) -> tuple[float, float]:
    """Seconds per object of create_class and of copy.deepcopy, best of interleaved rounds."""
    with tempfile.TemporaryDirectory() as tmp:
        table = qzclass.load_classes(Db().add(*record_class()).write(Path(tmp) / "bench.cdb"))
    create = table.create_class
    original = plain_equal(create(CLASS_NAME))
    deepcopy = copy.deepcopy
    native = python = float("inf")
    # Interleaved, best of each side: both meet the same spells of load.
    for _ in range(rounds):
        native = min(native, per_object(lambda: create(CLASS_NAME), objects))
        python = min(python, per_object(lambda: deepcopy(original), objects))
    return native, python


def report_create(objects: int = 20000, rounds: int = 5) -> float:
    native, python = compare_create(objects, rounds)
    ratio = native / python
    print(f"create_class, {len(record_class()[0].fields)} defaulted fields: "
          f"{native * 1e6:.2f} us per object, copy.deepcopy {python * 1e6:.2f} us, "
          f"ratio {ratio:.3f} (target <= 0.5)")
    return ratio


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objects", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    report_create(args.objects, args.rounds)


if __name__ == "__main__":
    main()
