"""Times DynamicClassTable.create_class of a class with a dozen defaulted fields and a nested
object, per object, against a plain Python class whose __init__ sets the same attributes to the
same values (a fresh list, a fresh sub-object and fresh value-struct objects included), and
prints the ratio (target: <= 1.0).

    python3 bench/bench_create.py [--objects N] [--rounds N]

`compare_create` is the measurement itself, for other benchmarks to print beside theirs.
"""

import argparse
import statistics
import struct
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

import qzclass  # noqa: E402
from cdb_writer import (Class, Db, Enum, Field, string_default, u32,  # noqa: E402
                        wstring_default)

CLASS_NAME, STATS_NAME = "BenchRecord", "BenchStats"
TARGET = 1.0


def record_classes() -> list:
    h = qzclass.orv_hash_string
    state = Enum(h("State"), "State", kind=5, options=[("Idle", 0), ("Busy", 1)])
    stats = Class(h(STATS_NAME), STATS_NAME, fields=[
        Field("m_count", "U32", default=u32(3)),
        Field("m_rate", "F32", default=struct.pack("<f", 0.5)),
        Field("m_label", "String", default=string_default("stats")),
    ])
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
        Field("m_stats", "Class", (h(STATS_NAME),), storage=1),
    ]
    return [Class(h(CLASS_NAME), CLASS_NAME, fields=fields), stats, state]


Vector3D, Color = qzclass.Vector3D, qzclass.Color


class PlainStats:
    def __init__(self):
        self.m_count = 3
        self.m_rate = 0.5
        self.m_label = "stats"


class PlainRecord:
    """What a user would write by hand instead: the same attributes, made fresh each time."""

    def __init__(self):
        self.m_level = 7
        self.m_score = -40
        self.m_owner = 2**40 + 3
        self.m_speed = 1.5
        self.m_weight = 0.25
        self.m_active = True
        self.m_name = "record"
        self.m_title = "Title"
        self.m_state = "Busy"
        self.m_position = Vector3D(1.0, 2.0, 3.0)
        self.m_tint = Color(10, 20, 30, 255)
        self.m_children = []
        self.m_stats = PlainStats()


def same_attributes(created, plain) -> bool:
    """Both sides make equal objects: the benchmark compares like with like."""
    def value(v):
        if isinstance(v, (Vector3D, Color)):
            return repr(v)
        if hasattr(v, "__dict__"):
            return {k: value(x) for k, x in vars(v).items()}
        return v

    return value(created) == value(plain)


def per_object(run, objects: int) -> float:
    start = time.perf_counter()
    for _ in range(objects):
        run()  # each result is released as the next one is made
    return (time.perf_counter() - start) / objects


def compare_create(objects: int = 20000, rounds: int = 7) -> tuple[list, list]:
    """Seconds per object of create_class and of the plain class, each round's figure."""
    with tempfile.TemporaryDirectory() as tmp:
        table = qzclass.load_classes(Db().add(*record_classes()).write(Path(tmp) / "bench.cdb"))
    create = table.create_class
    assert same_attributes(create(CLASS_NAME), PlainRecord()), "the two sides differ"
    native, python = [], []
    # Interleaved, best of each side: both meet the same spells of load.
    for _ in range(rounds):
        native.append(per_object(lambda: create(CLASS_NAME), objects))
        python.append(per_object(PlainRecord, objects))
    return native, python


def spread(samples: list) -> str:
    """How far the median round is from the best one."""
    return f"{(statistics.median(samples) / min(samples) - 1) * 100:.0f}%"


def report_create(objects: int = 20000, rounds: int = 7) -> float:
    native, python = compare_create(objects, rounds)
    ratio = min(native) / min(python)
    print(f"create_class, 12 defaulted fields and a nested object: {min(native) * 1e6:.2f} us "
          f"per object, plain class {min(python) * 1e6:.2f} us, ratio {ratio:.3f} "
          f"(target <= {TARGET}), spread {spread(native)} / {spread(python)}")
    return ratio


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objects", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    report_create(args.objects, args.rounds)


if __name__ == "__main__":
    main()
