"""Bad input never crashes a read: cut files, flipped bytes, deep nesting, huge counts and sizes
fail cleanly with the specified errors, quickly and without large allocations."""

import random
import struct
import subprocess
import sys
import textwrap
import zlib
from pathlib import Path

import pytest

from cdb_writer import BitFlags, Class, Db, Enum, Field
from conftest import MEMORY_MEASURED, on_small_stack
from object_fixtures import LIST, POINTER, SHORT, VECTOR, reading, warnings  # noqa: F401
from object_writer import COMPACT, COMPRESSED, NAMES, Bits, Writer, bind_file, no_object

ROOT, NODE = 7, 8
ERRORS = (SHORT, "excessive bits for type read", "invalid utf-8 sequence of ",
          "incomplete utf-8 byte sequence from index ", "Failed to convert string from bytes",
          "deflate decompression error", "negative uncompressed object size: ",
          "objects are nested deeper than 128 levels")
# (name, type, params, container, value)
FIELDS = [
    ("a", "U8", (), 0, 200), ("b", "I64", (), 0, -5), ("c", "F32", (), 0, 1.5),
    ("d", "Bool", (), VECTOR, [True, False, True]), ("e", "String", (), 0, "text"),
    ("f", "WString", (), LIST, ["w\u00e9", ""]), ("g", "BitInt", (12,), 0, 4095),
    ("h", "Vector3D", (), 0, (1.0, 2.0, 3.0)), ("i", "UUniqueID", (), 0, bytes(range(16))),
    ("j", "Enum", (5,), LIST, None), ("k", "BitFlags", (0,), 0, None),
    ("l", "Matrix3x3", (), 0, tuple(range(9))), ("m", "Color", (), LIST, [(1, 2, 3, 4)]),
]


def rich_db():
    fields = [Field(n, t, p, 100 + i, container=c) for i, (n, t, p, c, _) in enumerate(FIELDS)]
    fields.append(Field("child", "Class", (NODE,), 99, storage=POINTER))
    fields.append(Field("kids", "Class", (NODE,), 98, container=LIST))
    db = Db().add(Class(ROOT, "class Root", fields=fields),
                  Class(NODE, "class Node", fields=[Field("child", "Class", (NODE,), 1,
                                                          storage=POINTER),
                                                    Field("n", "U32", (), 2)]),
                  Enum(5, "enum E", options=[("ONE", 1), ("TWO", 2)]),
                  BitFlags(options=[("A", 1)]))
    return db


def rich_object(flags: int) -> Bits:
    w = Writer(flags)
    records = []
    for i, (name, type_, params, container, value) in enumerate(FIELDS):
        t = (type_,) + params if params else type_
        if type_ == "Enum":
            value = ["ONE", "TWO"] if flags & NAMES else [1, 2]
        elif type_ == "BitFlags":
            value = "A" if flags & NAMES else 1
        records.append(w.list_field(100 + i, t, value) if container else w.field(100 + i, t, value))
    records.append(w.record(12345, Bits(b"unknown")))
    child = w.obj(NODE, w.field(1, ("Class", NODE), w.obj(NODE, w.field(2, "U32", 9))),
                  w.field(2, "U32", 8))
    records.append(w.field(99, ("Class", NODE), child))
    records.append(w.field(99, ("Class", NODE), w.obj(404, w.field(2, "U32", 1))))
    return w.obj(ROOT, *records)


VARIANTS = {
    "plain": bind_file(rich_object(0)),
    "compact-names": bind_file(rich_object(COMPACT | NAMES), COMPACT | NAMES),
    "compressed": bind_file(rich_object(COMPACT), COMPACT | COMPRESSED),
}


def outcome(r, data: bytes):
    """The read's result, or the text of its OSError, which must be one of the specified."""
    try:
        return r.file(data)
    except OSError as e:
        assert type(e) is OSError and str(e).startswith(ERRORS), str(e)
        return str(e)


@pytest.mark.parametrize("variant", VARIANTS)
def test_every_cut_of_a_valid_file(reading, variant):
    data = VARIANTS[variant]
    r = reading(rich_db())
    assert r.file(data).a == 200
    for end in range(len(data)):
        if variant == "compressed" and end >= 13:
            outcome(r, data[:end])  # a cut stream reads on over zero bytes
        else:
            assert r.error(data[:end]) == SHORT, end


@pytest.mark.parametrize("variant", VARIANTS)
def test_random_byte_flips(reading, variant):
    data = VARIANTS[variant]
    r = reading(rich_db())
    rng = random.Random(f"flips-{variant}")
    for _ in range(400):
        mutated = bytearray(data)
        for _ in range(rng.randint(1, 3)):
            mutated[rng.randrange(len(mutated))] ^= 1 << rng.randrange(8)
        outcome(r, bytes(mutated))


def nested(depth: int) -> Bits:
    w = Writer()
    obj = w.obj(NODE, w.field(2, "U32", depth))
    for level in range(depth - 1, 0, -1):
        obj = w.obj(NODE, w.field(1, ("Class", NODE), obj), w.field(2, "U32", level))
    return obj


def test_nesting_beyond_the_bound_fails(reading):
    r = reading(rich_db())
    assert r.error(bind_file(nested(129))) == "objects are nested deeper than 128 levels"
    assert r.error(bind_file(nested(3000))) == "objects are nested deeper than 128 levels"


def test_nesting_at_the_bound_works_on_a_small_stack(reading):
    r = reading(rich_db())
    path = r.path(bind_file(nested(128)))
    found = []

    def run():
        obj = r.reader.read_file(path)
        while obj.child is not None:
            obj = obj.child
        found.append(obj.n)

    on_small_stack(run)
    assert found == [128]


def plain_chain(levels: int) -> Bits:
    """`levels` objects, each but the last holding the next in a plain class field, and the
    last holding no object there: it gets the default object of the class, one level deeper."""
    w = Writer()
    obj = w.obj(7, w.field(1, ("Class", 7), no_object()))
    for _ in range(levels - 1):
        obj = w.obj(7, w.field(1, ("Class", 7), obj))
    return obj


@pytest.mark.parametrize("levels, accepted", [(127, True), (128, False)])
def test_a_default_object_in_place_of_an_absent_one_is_a_level_of_nesting(reading, levels,
                                                                           accepted):
    r = reading(Db().add(Class(7, "class N", fields=[Field("c", "Class", (7,), 1)])))
    data = bind_file(plain_chain(levels))
    if accepted:
        assert '"c": null' in r.file(data).to_json()  # the export takes what the read made
    else:
        assert r.error(data) == "objects are nested deeper than 128 levels"


def u32(v):
    return struct.pack("<I", v)


def zeros_after(head: bytes, size: int) -> bytes:
    """A zlib stream that really inflates to `head` and zero bytes up to `size` bytes."""
    c = zlib.compressobj(9)
    stream = c.compress(head)
    for _ in range((size - len(head)) >> 20):
        stream += c.compress(bytes(1 << 20))
    return stream + c.compress(bytes((size - len(head)) & 0xFFFFF)) + c.flush()


def huge_cases():
    """(description, file bytes, expected: an error text, or None for a read that succeeds)."""
    w, c = Writer(), Writer(COMPACT)
    small_stream = zlib.compress(bytes(w.obj(NODE, w.field(2, "U32", 1))))
    return [
        ("list count", bind_file(w.obj(ROOT, w.record(100 + 3, Bits(u32(2**32 - 1) + b"\x01")))),
         SHORT),
        ("compact count", bind_file(c.obj(ROOT, c.record(100 + 9, Bits(u32(2**32 - 1)))), COMPACT),
         SHORT),
        ("string length", bind_file(c.obj(ROOT, c.record(100 + 4, Bits(u32(2**32 - 1)))), COMPACT),
         SHORT),
        ("wide string length", bind_file(c.obj(ROOT, c.record(100 + 5, Bits(b"\x02" + u32(2**32 - 1)))),
                                         COMPACT), SHORT),
        ("unknown field", bind_file(w.obj(ROOT, w.record(1, Bits(b"xy"), size=2**32 - 1))), SHORT),
        ("unknown class", bind_file(u32(404) + u32(2**32 - 1) + b"abc"), SHORT),
        ("class items", bind_file(w.obj(ROOT, w.record(98, Bits(u32(2**32 - 1))))), SHORT),
        ("object length", bind_file(u32(ROOT) + u32(2**32 - 1)), SHORT),
        ("deep nesting", bind_file(nested(3000)), "objects are nested deeper than 128 levels"),
        ("declared size", b"BINd" + u32(COMPRESSED) + b"\x01" + struct.pack("<i", 2**31 - 1)
         + small_stream, None),
        # A few bytes of stream promise 2 GiB of zero bytes: no list may draw its items from
        # them, or 34 bytes of file would make two billion bools.
        ("list count in the zero tail",
         b"BINd" + u32(COMPRESSED) + b"\x01" + struct.pack("<i", 2**31 - 1)
         + zlib.compress(u32(ROOT) + u32(2**32 - 1) + u32(2**32 - 1) + u32(100 + 3)
                         + u32(2**31 - 1)), SHORT),
        # An object whose length reaches half a gigabyte into the zero tail: 67 million empty
        # records, alike.
        ("records in the zero tail",
         b"BINd" + u32(COMPRESSED) + b"\x01" + struct.pack("<i", 2**31 - 1)
         + zlib.compress(u32(ROOT) + u32(2**32 - 1)), None),
        # A stream of 65 KB that really inflates to 64 MiB of zeros: half a billion bools could
        # be read from them, but not the four billion the count asks for.
        ("list count beyond real zeros",
         b"BINd" + u32(COMPRESSED) + b"\x01" + struct.pack("<i", 64 << 20)
         + zeros_after(u32(ROOT) + u32(2**32 - 1) + u32(2**32 - 1) + u32(100 + 3)
                       + u32(2**32 - 1), 64 << 20), SHORT),
        # Nor may a run of bytes: here an unknown field of half a gigabyte.
        ("unknown field in the zero tail",
         b"BINd" + u32(COMPRESSED) + b"\x01" + struct.pack("<i", 2**31 - 1)
         + zlib.compress(u32(ROOT) + u32(2**32 - 1) + u32(2**32 - 1) + u32(404)), SHORT),
    ]


def test_huge_counts_and_sizes_fail_quickly_without_large_allocations(tmp_path):
    db = rich_db()
    cases = huge_cases()
    for i, (_, data, _) in enumerate(cases):
        (tmp_path / f"case{i}.bin").write_bytes(data)
    db_path = db.write(tmp_path / "defs.cdb")
    expected = [e for _, _, e in cases]
    script = textwrap.dedent(f"""
        import resource, time, qzclass
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes({db_path!r}))
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        start = time.perf_counter()
        outcomes = []
        for i in range({len(cases)}):
            try:
                reader.read_file({str(tmp_path)!r} + f"/case{{i}}.bin")
                outcomes.append(None)
            except OSError as e:
                outcomes.append(str(e))
        print(outcomes)
        print(time.perf_counter() - start)
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True, timeout=120).stdout.splitlines()
    assert eval(out[0]) == expected
    assert float(out[1]) < 1.0
    rise_kib = int(out[2])
    assert rise_kib < 32 * 1024 or not MEMORY_MEASURED, f"peak resident memory grew by {rise_kib} KiB"


def test_an_inflated_buffer_that_cannot_be_allocated_fails_the_read(tmp_path):
    # 4 MiB that inflate from half a megabyte, as real files do, are held whole; under an
    # address-space limit the buffer cannot grow that far.
    data = random.Random(5).randbytes(512 << 10) + bytes(7 << 19)
    stream = zlib.compress(data, 1)
    path = tmp_path / "large.bin"
    path.write_bytes(b"BINd" + u32(COMPRESSED) + b"\x01" + struct.pack("<i", len(data)) + stream)
    db_path = rich_db().write(tmp_path / "defs.cdb")
    script = textwrap.dedent(f"""
        import resource, qzclass
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes({db_path!r}))
        with open("/proc/self/statm") as f:
            size = int(f.read().split()[0]) * 4096
        resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 20), resource.RLIM_INFINITY))
        try:
            reader.read_file({str(path)!r})
        except OSError as e:
            print(type(e).__name__, e)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True, timeout=120).stdout
    assert out.startswith("OSError cannot allocate "), out
    assert out.rstrip().endswith(" bytes for the inflated object data")


UNKNOWN_CLASS_WARNING = (
    "Found a class field with a unknown class id? I presumed this to be impossible.")


def doomed_list_db():
    return Db(strings=["spare"]).add(
        Class(ROOT, "class Root", fields=[
            Field("names", "Enum", (5,), 1, container=LIST),
            Field("wide", "WString", (), 2, container=LIST),
            Field("lost", "Class", (404,), 3, container=LIST),
            Field("nodes", "Class", (NODE,), 4, container=LIST)]),
        Class(NODE, "class Node", fields=[Field("bits", "BitInt", (65,), 5),
                                          Field("name", "Enum", (5,), 6),
                                          Field("names", "Enum", (5,), 7, container=LIST)]),
        Enum(5, "enum E", options=[("ONE", 1)]))


def doomed(field_hash: int, type_, items, flags: int = 0) -> Bits:
    """A list record whose count no data could hold, with `items` and nothing after them."""
    w = Writer(flags)
    return w.obj(ROOT, w.list_field(field_hash, type_, items, count=2**31 - 1))


NAMED = Writer(NAMES)
# A list whose count the data cannot hold fails at its first item that fails, with the warnings
# of the items before it, as reading the items one by one does; or where the data runs out.
DOOMED_LISTS = {
    "names": (doomed(1, ("Enum", 5), ["ONE", "spare", "nowhere", b"\xff"], NAMES), NAMES,
              "invalid utf-8 sequence of 1 bytes from index 0", ["Failed to find enum value"]),
    "names-run-out": (doomed(1, ("Enum", 5), ["spare", "ONE"], NAMES), NAMES, SHORT,
                      ["Failed to find enum value"]),
    "compact-names-run-out": (doomed(1, ("Enum", 5), ["spare", "ONE", "spare"], NAMES | COMPACT),
                              NAMES | COMPACT, SHORT, ["Failed to find enum value"] * 2),
    "wide": (doomed(2, "WString", ["fine", b"\x00\xd8"]), 0,
             "Failed to convert string from bytes", []),
    "classes": (doomed(3, ("Class", 404), [no_object(), no_object(), NAMED.obj(
                    NODE, NAMED.field(6, ("Enum", 5), "spare"), NAMED.field(5, ("BitInt", 65), 0))],
                       NAMES), NAMES,
                "excessive bits for type read",
                [UNKNOWN_CLASS_WARNING] * 2 + ["Failed to find enum value"]),
    # Inside an item of a doomed list, another one.
    "nested": (doomed(4, ("Class", NODE), [NAMED.obj(NODE, NAMED.list_field(
                   7, ("Enum", 5), ["spare", b"\xff"], count=2**31 - 1))], NAMES), NAMES,
               "invalid utf-8 sequence of 1 bytes from index 0", ["Failed to find enum value"]),
}


@pytest.mark.parametrize("case", DOOMED_LISTS.values(), ids=DOOMED_LISTS.keys())
def test_a_count_beyond_the_data_fails_where_reading_the_items_would(reading, warnings, case):
    record, flags, error, warned = case
    assert reading(doomed_list_db()).error(bytes(record), True, flags) == error
    assert warnings() == warned


@pytest.mark.parametrize("type_, params, read", [("Unknown", (), []), ("BitInt", (0,), [0] * 96)],
                         ids=["unknown", "bit-int-0"])
@pytest.mark.parametrize("trailing", [b"", bytes(1000)], ids=["alone", "trailing-bytes"])
def test_items_of_no_bits_are_bounded_by_their_object_alone(reading, type_, params, read, trailing):
    """A list of items that take no bits may hold one item for each bit of its object: its
    record here, 96 bits, whatever follows the object."""
    r = reading(Db().add(Class(ROOT, "class Root", fields=[
        Field("f", type_, params, 1, container=LIST)])))
    w = Writer()
    data = [bytes(w.obj(ROOT, w.list_field(1, (type_, *params), [], count=n))) + trailing
            for n in (96, 97)]
    assert r.raw(data[0]).f == read
    assert r.error(data[1], True) == SHORT


def unknown_items_file(items: int, size: int, compressed: bool) -> bytes:
    """A `size`-byte object holding one record: a list of `items` items of unknown type, whose
    data reaches to the object's end."""
    head = u32(ROOT) + u32(32 + (size - 8) * 8) + u32(64 + (size - 16) * 8) + u32(2) + u32(items)
    if not compressed:
        return bind_file(head + bytes(size - len(head)))
    return b"BINd" + u32(COMPRESSED) + b"\x01" + struct.pack("<i", size) + zeros_after(head, size)


@pytest.mark.parametrize("items, size, compressed, most_seconds", [
    (1_000_000, (128 << 10) + 8, False, 1.0),
    (500_000_000, 64 << 20, True, 2.0),
], ids=["plain", "compressed"])
def test_items_of_unknown_type_cost_the_work_of_one(tmp_path, items, size, compressed,
                                                     most_seconds):
    """Under Python's default logging, each of them would be a line of standard error."""
    db_path = Db().add(Class(ROOT, "class Root", fields=[
        Field("untyped", "Unknown", (), 2, container=LIST)])).write(tmp_path / "defs.cdb")
    path = tmp_path / "unknown.bin"
    path.write_bytes(unknown_items_file(items, size, compressed))
    script = textwrap.dedent(f"""
        import time, qzclass
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes({db_path!r}))
        start = time.perf_counter()
        obj = reader.read_file({str(path)!r})
        print(time.perf_counter() - start, obj.untyped, obj.__unknownfields__)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            check=True, timeout=120)
    seconds, read = result.stdout.split(" ", 1)
    assert read.strip() == "[] {}"
    assert float(seconds) < most_seconds
    skipping = "Unknown type, skipping"
    # The first line is the class database's own, about the field.
    assert result.stderr.splitlines()[1:] == [skipping] * 100 + [
        f"Left out {items - 100} more records like this one: {skipping}"]
