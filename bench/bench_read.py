"""Times QZBinaryFileReader.read_file on an object file of about 50,000 nested objects with a
dozen fields each, against pickle.loads of the identical plain-Python tree (with the cyclic
collector running, as a caller meets it, and paused, as the read itself pauses it while it
builds) and against a straightforward pure-Python decoder of the same file; then create_class
per object against a plain Python class (the measurement of bench_create.py). Prints the four
ratios.

    python3 bench/bench_read.py [--objects N] [--rounds N]
"""

import argparse
import gc
import math
import pickle
import struct
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))
sys.path.insert(0, str(HERE))

import qzclass  # noqa: E402
from bench_create import TARGET as CREATE_TARGET  # noqa: E402
from bench_create import compare_create  # noqa: E402
from cdb_writer import Class, Db, Enum, Field  # noqa: E402
from object_writer import Bits, Writer, bind_file, no_object  # noqa: E402

KINDS = ["KIND_WEAPON", "KIND_ARMOR", "KIND_RING", "KIND_POTION", "KIND_SCROLL"]
# Each item: (name, type as the decoder sees it, container); the last field nests a child.
ITEM_FIELDS = [
    ("m_id", "U32", 0), ("m_level", "I16", 0), ("m_scale", "F32", 0), ("m_weight", "F64", 0),
    ("m_active", "Bool", 0), ("m_name", "String", 0), ("m_kind", "Enum", 0),
    ("m_position", "Vector3D", 0), ("m_color", "Color", 0), ("m_tags", "U32", 2),
    ("m_templateID", "Gid", 0), ("m_child", "Class", 0),
]
ITEM, ROOT, KIND_ENUM = "class BenchItem", "class BenchRoot", "enum ItemKind"


def ids():
    item = qzclass.orv_hash_string(ITEM)
    root = qzclass.orv_hash_string(ROOT)
    kind = qzclass.orv_hash_string(KIND_ENUM)
    fields = {name: qzclass.hash_field_type(name, type_) for name, type_, _ in ITEM_FIELDS}
    fields["m_items"] = qzclass.hash_field_type("m_items", "class BenchItem")
    return item, root, kind, fields


def database(path: Path, flags: int = 0) -> None:
    """The definitions of the tree; every field carries `flags`."""
    item, root, kind, fid = ids()
    params = {"Enum": (kind,), "Class": (item,)}
    db = Db()
    db.add(Class(item, ITEM, fields=[
        Field(name, type_, params.get(type_, ()), fid[name], flags=flags, container=container,
              storage=1 if type_ == "Class" else 0)
        for name, type_, container in ITEM_FIELDS]))
    db.add(Class(root, ROOT, fields=[Field("m_items", "Class", (item,), fid["m_items"],
                                           flags=flags, container=2)]))
    db.add(Enum(kind, KIND_ENUM, options=[(k, i) for i, k in enumerate(KINDS)]))
    db.write(path)


def f32(v: float) -> float:
    return struct.unpack("<f", struct.pack("<f", v))[0]


def plain_item(i: int, child) -> dict:
    return {
        "m_id": i, "m_level": i % 200 - 100, "m_scale": f32(i / 7), "m_weight": i * 0.25,
        "m_active": i % 3 == 0, "m_name": f"Item number {i}", "m_kind": KINDS[i % len(KINDS)],
        "m_position": (f32(i * 0.5), f32(-i / 3), f32(12.5)), "m_color": (i % 256, 128, 7, 255),
        "m_tags": [i, i + 1, i + 2], "m_templateID": 10**15 + i, "m_child": child,
        "__unknownfields__": {},
    }


def plain_tree(objects: int) -> dict:
    """Half the objects are items of the root's list, each holding the other half's one."""
    items = [plain_item(2 * k, plain_item(2 * k + 1, None)) for k in range(objects // 2)]
    return {"m_items": items, "__unknownfields__": {}}


def write_item(w: Writer, fid: dict, item_id: int, value: dict) -> Bits:
    records = []
    for name, type_, container in ITEM_FIELDS:
        v = value[name]
        if name == "m_kind":
            v = KINDS.index(v)
        if name == "m_child":
            v = no_object() if v is None else write_item(w, fid, item_id, v)
        if container:
            records.append(w.list_field(fid[name], type_, v))
        else:
            records.append(w.field(fid[name], type_, v))
    return w.obj(item_id, *records)


def object_file(tree: dict) -> bytes:
    item, root, _, fid = ids()
    w = Writer()
    items = [write_item(w, fid, item, v) for v in tree["m_items"]]
    return bind_file(w.obj(root, w.list_field(fid["m_items"], "Class", items)))


# The pure-Python decoder, general over field types, with the definitions as plain data.

class BitStream:
    def __init__(self, data: bytes):
        self.data, self.pos = data, 0

    def bits(self, width: int) -> int:
        start, shift = self.pos >> 3, self.pos & 7
        end = (self.pos + width + 7) >> 3
        if end > len(self.data):
            raise OSError("failed to fill whole buffer")
        self.pos += width
        return (int.from_bytes(self.data[start:end], "little") >> shift) & ((1 << width) - 1)

    def unpack(self, fmt: struct.Struct):
        return fmt.unpack(self.bits(fmt.size * 8).to_bytes(fmt.size, "little"))

    def raw(self, n: int) -> bytes:
        return self.bits(n * 8).to_bytes(n, "little") if n else b""

    def align(self) -> None:
        self.pos = (self.pos + 7) & ~7


F32, F64, VEC3, COLOR = (struct.Struct(f) for f in ("<f", "<d", "<3f", "<4B"))
SIGNED = {"I8": 8, "I16": 16, "I32": 32, "I64": 64}
UNSIGNED = {"U8": 8, "U16": 16, "U32": 32, "U64": 64, "Gid": 64}


class PythonDecoder:
    def __init__(self, classes: dict, enums: dict):
        self.classes, self.enums = classes, enums   # id -> (name, [(hash, name, type, container, param)])

    def item(self, s: BitStream, type_: str, param):
        if type_ in UNSIGNED:
            return s.bits(UNSIGNED[type_])
        if type_ in SIGNED:
            w = SIGNED[type_]
            v = s.bits(w)
            return v - (1 << w) if v >> (w - 1) else v
        if type_ == "F32":
            return s.unpack(F32)[0]
        if type_ == "F64":
            return s.unpack(F64)[0]
        if type_ == "Bool":
            return s.bits(1) == 1
        if type_ == "String":
            raw = s.raw(s.bits(16))
            return raw.decode("ascii") if raw.isascii() else raw
        if type_ == "Vector3D":
            return s.unpack(VEC3)
        if type_ == "Color":
            return s.unpack(COLOR)
        if type_ == "Enum":
            number = s.bits(32)
            return self.enums[param].get(number, number)
        if type_ == "Class":
            return self.object(s)
        raise NotImplementedError(type_)

    def object(self, s: BitStream):
        class_hash = s.bits(32)
        if class_hash == 0:
            return None
        length = s.bits(32)
        end = s.pos + max(length - 32, 0)
        _, fields = self.classes[class_hash]
        by_hash = {f[0]: f for f in fields}
        values = {name: ([] if container else None) for _, name, _, container, _ in fields}
        unknown = {}
        while s.pos < end:
            size, field_hash = s.bits(32), s.bits(32)
            field = by_hash.get(field_hash)
            if field is None:
                unknown[field_hash] = s.raw((max(size - 64, 0) + 7) // 8)
            else:
                _, name, type_, container, param = field
                if container:
                    values[name].extend(self.item(s, type_, param) for _ in range(s.bits(32)))
                else:
                    values[name] = self.item(s, type_, param)
            s.align()
        values["__unknownfields__"] = unknown
        return values

    def read_file(self, path: str):
        s = BitStream(Path(path).read_bytes())
        if s.bits(32) != 0x644E4942:
            return None
        if s.bits(32) & 0x8:
            raise NotImplementedError("the benchmark writes plain files")
        return self.object(s)


def python_decoder() -> PythonDecoder:
    item, root, kind, fid = ids()
    fields = [(fid[n], n, t, c, kind if t == "Enum" else None) for n, t, c in ITEM_FIELDS]
    classes = {item: (ITEM, fields),
               root: (ROOT, [(fid["m_items"], "m_items", "Class", 2, None)])}
    return PythonDecoder(classes, {kind: dict(enumerate(KINDS))})


def as_plain(value):
    """A read object as the plain tree holds it, to check both sides agree."""
    if isinstance(value, list):
        return [as_plain(v) for v in value]
    if isinstance(value, qzclass.Vector3D):
        return (value.x, value.y, value.z)
    if isinstance(value, qzclass.Color):
        return (value.r, value.g, value.b, value.a)
    if type(value).__name__ == "PyQZDynamicClass":
        return {k: as_plain(v) for k, v in value.__dict__.items()}
    return value


def timed(run) -> float:
    start = time.perf_counter()
    run()  # the result is released before the clock is read again
    return time.perf_counter() - start


def collector_paused(run):
    """`run` with the cyclic collector paused for its length, as the read pauses it."""
    def paused():
        gc.disable()
        try:
            return run()
        finally:
            gc.enable()

    return paused


def best_of(rounds: int, *runs) -> list:
    # Interleaved rounds, the best time of each side: all meet the same spells of load.
    best = [math.inf] * len(runs)
    for _ in range(rounds):
        for i, run in enumerate(runs):
            best[i] = min(best[i], timed(run))
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objects", type=int, default=50_000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        db_path, file_path = Path(tmp) / "bench.cdb", Path(tmp) / "bench.bin"
        database(db_path)
        tree = plain_tree(args.objects)
        file_path.write_bytes(object_file(tree))
        table = qzclass.load_classes(str(db_path))
        reader = qzclass.QZBinaryFileReader(table)
        decoder = python_decoder()
        path = str(file_path)
        assert as_plain(reader.read_file(path)) == tree, "read_file disagrees with the tree"
        assert decoder.read_file(path) == tree, "the pure-Python decoder disagrees"
        blob = pickle.dumps(tree, protocol=pickle.HIGHEST_PROTOCOL)
        print(f"object file: {file_path.stat().st_size} bytes, {args.objects} objects; "
              f"pickle: {len(blob)} bytes")
        # A large tree kept alive would lengthen every collection of the timed calls.
        del tree
        gc.collect()
        t_read, t_pickle, t_paused, t_python = best_of(
            args.rounds, lambda: reader.read_file(path), lambda: pickle.loads(blob),
            collector_paused(lambda: pickle.loads(blob)), lambda: decoder.read_file(path))
        print(f"read_file {t_read * 1e3:.1f} ms, pickle.loads {t_pickle * 1e3:.1f} ms: "
              f"ratio {t_read / t_pickle:.3f} (target <= 1.0)")
        print(f"read_file {t_read * 1e3:.1f} ms, pickle.loads with the collector paused "
              f"{t_paused * 1e3:.1f} ms: ratio {t_read / t_paused:.3f}")
        print(f"read_file {t_read * 1e3:.1f} ms, pure Python {t_python * 1e3:.1f} ms: "
              f"ratio {t_read / t_python:.4f} (target <= 0.02)")
    t_create, t_plain = (min(t) for t in compare_create(rounds=args.rounds))
    print(f"create_class {t_create * 1e6:.2f} us, plain class {t_plain * 1e6:.2f} us per object: "
          f"ratio {t_create / t_plain:.3f} (target <= {CREATE_TARGET})")


if __name__ == "__main__":
    main()
