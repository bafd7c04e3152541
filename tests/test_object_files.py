"""Object files: the "BINd" header and its variants, raw object data, the reader's arguments."""

import gc
import logging
import struct
import zlib

import pytest

import qzclass
from cdb_writer import Class, Db, Enum, Field
from object_fixtures import DESERIALIZE, SHORT, attributes, reading, warnings  # noqa: F401
from object_writer import COMPACT, COMPRESSED, NAMES, Writer, bind_file, no_object

MINIMAL = bytes.fromhex("07000000 68000000 48000000 09000000 7F")


def minimal_db():
    return Db().add(Class(7, "class Thing", fields=[Field("f", "U8", (), 9)]))


def bind(flags: int, rest: bytes) -> bytes:
    return b"BINd" + struct.pack("<I", flags) + rest


def zlib_with_dictionary(data: bytes) -> bytes:
    c = zlib.compressobj(zdict=b"a preset dictionary")
    return c.compress(data) + c.flush()


# Files whose object is the minimal one, in every layout the header allows.
@pytest.mark.parametrize("data", [
    bind(0, MINIMAL),
    bind(0x2, MINIMAL),
    bind(COMPRESSED, b"\x00" + MINIMAL),
    bind(COMPRESSED | COMPACT, b"\x01" + struct.pack("<i", 17) + zlib.compress(MINIMAL)),
    bind(COMPRESSED, b"\xff" + struct.pack("<i", 17) + zlib.compress(MINIMAL) + b"after the stream"),
    # A stream cut short leaves the rest zero; a declared size beyond the data is no error.
    bind(COMPRESSED, b"\x01" + struct.pack("<i", 2**31 - 1) + zlib.compress(MINIMAL)[:-4]),
    bind(COMPRESSED, b"\x01" + struct.pack("<i", 40) + zlib.compress(MINIMAL)),
], ids=["plain", "flags-only", "marker-0", "compressed", "marker-ff", "cut-short", "larger-size"])
def test_header_variants(reading, data):
    assert attributes(reading(minimal_db()).file(data)) == {"f": 127, "__unknownfields__": {}}


@pytest.mark.parametrize("data, text", [
    (b"", SHORT),
    (b"BIN", SHORT),
    (b"BINd", SHORT),
    (b"BINd\x08\x00\x00", SHORT),
    (bind(COMPRESSED, b""), SHORT),
    (bind(COMPRESSED, b"\x01\x11\x00"), SHORT),
    (bind(0, MINIMAL[:-1]), SHORT),
    (bind(COMPRESSED, b"\x01" + struct.pack("<i", 16) + zlib.compress(MINIMAL)), SHORT),
    (bind(COMPRESSED, b"\x01" + struct.pack("<i", 0) + zlib.compress(MINIMAL)), SHORT),
    (bind(COMPRESSED, b"\x01" + struct.pack("<i", -1) + zlib.compress(MINIMAL)),
     "negative uncompressed object size: -1"),
    (bind(COMPRESSED, b"\x01" + struct.pack("<i", 17) + b"\x78\x9c\xff\xff\xff"),
     "deflate decompression error"),
    (bind(COMPRESSED, b"\x01" + struct.pack("<i", 17) + b"not zlib"), "deflate decompression error"),
    (bind(COMPRESSED, b"\x01" + struct.pack("<i", 17) + zlib_with_dictionary(MINIMAL)),
     "deflate decompression error: requires a dictionary"),
])
def test_header_errors(reading, data, text):
    assert reading(minimal_db()).error(data) == text


def test_a_bad_check_value_fails_only_when_the_stream_end_is_reached(reading):
    stream = bytearray(zlib.compress(MINIMAL + b"+"))
    stream[-1] ^= 1
    r = reading(minimal_db())
    assert r.error(bind(COMPRESSED, b"\x01" + struct.pack("<i", 18) + stream)) == (
        "deflate decompression error")
    # Cut at the declared size, the stream's end and its check value are never reached.
    assert r.file(bind(COMPRESSED, b"\x01" + struct.pack("<i", 17) + stream)).f == 127


@pytest.mark.parametrize("data", [b"\x00\x00\x00\x00", b"BINx" + MINIMAL, b"XYZW"])
def test_files_without_the_magic_hold_no_object(reading, data):
    assert reading(minimal_db()).file(data) is None


def test_missing_file(reading, tmp_path):
    with pytest.raises(FileNotFoundError):
        reading(minimal_db()).reader.read_file(str(tmp_path / "missing.bin"))


def test_raw_files(reading):
    r = reading(minimal_db())
    assert attributes(r.raw(MINIMAL)) == attributes(r.raw(MINIMAL, 0)) == {
        "f": 127, "__unknownfields__": {}}
    # The magic is read as a class hash.
    magic = r.raw(bind(0, MINIMAL))
    assert (type(magic), magic.id()) == (qzclass.UnknownClass, 0x644E4942)
    # A compressed flag is only a flag here: nothing is inflated.
    assert r.raw(MINIMAL, COMPRESSED).f == 127
    assert r.error(b"\x07\x00", True) == SHORT


def test_raw_options_select_compact_lengths_and_enum_names(reading):
    db = Db().add(Class(7, "class Thing", fields=[Field("s", "String", (), 1),
                                                  Field("e", "Enum", (5,), 2)]),
                  Enum(5, "enum E", options=[("ONE", 1)]))
    w = Writer(COMPACT | NAMES)
    data = bytes(w.obj(7, w.field(1, "String", "text"), w.field(2, ("Enum", 5), "ONE")))
    r = reading(db)
    assert (r.raw(data, 6).s, r.reader.read_raw_file(path=r.path(data), options=6).e) == (
        "text", "ONE")
    assert attributes(r.file(bind_file(data, COMPACT | NAMES)))["e"] == "ONE"


@pytest.mark.parametrize("call, error, text", [
    (lambda r: r.read_file(), TypeError,
     "QZBinaryFileReader.read_file() missing 1 required positional argument: 'path'"),
    (lambda r: r.read_file(5), TypeError,
     "argument 'path': 'int' object cannot be converted to 'str'"),
    (lambda r: r.read_file("a", "b"), TypeError,
     "QZBinaryFileReader.read_file() takes 1 positional arguments but 2 were given"),
    (lambda r: r.read_raw_file("a", 1, 2), TypeError,
     "QZBinaryFileReader.read_raw_file() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda r: r.read_raw_file("a", flags=1), TypeError,
     "QZBinaryFileReader.read_raw_file() got an unexpected keyword argument 'flags'"),
    (lambda r: r.read_raw_file("a", path="b"), TypeError,
     "QZBinaryFileReader.read_raw_file() got multiple values for argument 'path'"),
    (lambda r: r.read_raw_file(None), TypeError,
     "argument 'path': 'NoneType' object cannot be converted to 'str'"),
    (lambda r: r.read_raw_file("a", 2**32), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda r: r.read_raw_file("a", -1), OverflowError, None),
    (lambda r: r.read_raw_file("a", 1.0), TypeError, "argument 'options': "),
    # The interpreter's method descriptor refuses another `self` before the method runs.
    (lambda r: qzclass.QZBinaryFileReader.read_file(5, "a"), TypeError, None),
    (lambda r: qzclass.QZBinaryFileReader(), TypeError,
     "QZBinaryFileReader.__new__() missing 1 required positional argument: 'table'"),
    (lambda r: qzclass.QZBinaryFileReader(None), TypeError,
     "argument 'table': 'NoneType' object cannot be converted to 'DynamicClassTable'"),
    (lambda r: qzclass.QZBinaryFileReader(r), TypeError,
     "argument 'table': 'QZBinaryFileReader' object cannot be converted to 'DynamicClassTable'"),
    (lambda r: r.read_file("\ud800"), UnicodeEncodeError, None),
])
def test_argument_errors(reading, call, error, text):
    r = reading(minimal_db()).reader
    with pytest.raises(error) as info:
        call(r)
    assert type(info.value) is error
    if text is not None:
        assert str(info.value).startswith(text)
        assert text.startswith("argument") or str(info.value) == text


def test_signatures():
    r = qzclass.QZBinaryFileReader
    assert r.read_file.__text_signature__ == "($self, path)"
    assert r.read_raw_file.__text_signature__ == "($self, path, options=0)"


def test_reader_outlives_its_table_and_objects_outlive_both(reading):
    r = reading(minimal_db())
    reader, path = r.reader, r.path(bind(0, MINIMAL))
    del r
    gc.collect()
    obj = reader.read_file(path)
    del reader
    gc.collect()
    assert attributes(obj) == {"f": 127, "__unknownfields__": {}}


def test_each_read_makes_a_new_tree(reading):
    r = reading(Db().add(Class(7, "class Thing", fields=[Field("l", "U8", (), 9, container=2)])))
    w = Writer()
    path = r.path(bind_file(w.obj(7, w.list_field(9, "U8", [1, 2]))))
    a, b = r.reader.read_file(path), r.reader.read_file(path)
    assert a is not b and a.l is not b.l and a.l == b.l == [1, 2]


def test_a_smaller_file_after_a_larger_one_sees_only_its_own_bytes(reading):
    r = reading(minimal_db())
    w = Writer()
    big = bind_file(w.obj(7, *(w.field(9, "U8", i) for i in range(200))))
    assert r.file(big).f == 199
    # The same file cut inside its second record: the bytes that follow it in the buffer
    # from the first read must not complete it.
    assert r.error(big[:8 + 8 + 9 + 5]) == SHORT
    assert r.file(bind(0, MINIMAL)).f == 127


def test_a_file_without_a_size_is_read_whole_as_the_buffer_grows(tmp_path):
    """A pipe reports no size: the buffer grows as the bytes come, and keeps all of them. In a
    process of its own, whose buffer starts small; the read holds the interpreter while it
    waits, so another process writes the pipe."""
    import os
    import subprocess
    import sys
    db = Db().add(Class(7, "class Thing", fields=[Field("l", "U8", (), 9, container=2)]))
    db_path = db.write(tmp_path / "defs.cdb")
    count = 100_000
    source = tmp_path / "source.bin"
    items = [i % 251 for i in range(count)]
    source.write_bytes(bind_file(Writer().obj(7, Writer().list_field(9, "U8", items))))
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    writer = subprocess.Popen(["sh", "-c", 'cat "$0" > "$1"', str(source), str(fifo)])
    script = (f"import qzclass; r = qzclass.QZBinaryFileReader(qzclass.load_classes({db_path!r}));"
              f" print(r.read_file({str(fifo)!r}).l == [i % 251 for i in range({count})])")
    try:
        read = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              check=True, timeout=60)
    finally:
        writer.wait(timeout=10)
    assert read.stdout.strip() == "True"


# What the writer of the pipe does before it writes the file: wait before opening it, so that
# the read waits in its open, or open it and wait, so that the read waits for the bytes.
PIPE_WRITERS = {
    "open": 'sleep 1; cat "$0" > "$1"',
    "read": 'exec 3> "$1"; sleep 1; cat "$0" >&3',
}


@pytest.mark.parametrize("raises", [False, True], ids=["handler-returns", "handler-raises"])
@pytest.mark.parametrize("waits_in", sorted(PIPE_WRITERS))
def test_a_signal_while_a_pipe_keeps_the_read_waiting(tmp_path, waits_in, raises):
    """A signal whose handler returns is waited through and the file is read; one whose
    handler raises ends the wait with that exception, well before the writer would write."""
    import os
    import subprocess
    import sys
    db_path = minimal_db().write(tmp_path / "defs.cdb")
    source = tmp_path / "source.bin"
    source.write_bytes(bind(0, MINIMAL))
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    script = f"""
import signal, time, qzclass
r = qzclass.QZBinaryFileReader(qzclass.load_classes({str(db_path)!r}))
fired = []
def handler(signum, frame):
    fired.append(signum)
    if {raises}:
        raise KeyboardInterrupt
signal.signal(signal.SIGALRM, handler)
signal.setitimer(signal.ITIMER_REAL, 0.1, 0.1)
started = time.monotonic()
try:
    print(r.read_file({str(fifo)!r}).f, bool(fired))
except KeyboardInterrupt:
    print("KeyboardInterrupt", time.monotonic() - started < 0.5)
"""
    writer = subprocess.Popen(["sh", "-c", PIPE_WRITERS[waits_in], str(source), str(fifo)])
    try:
        read = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=60)
    finally:
        writer.kill()
        writer.wait(timeout=10)
    assert read.returncode == 0, read.stderr
    assert read.stdout.split() == (["KeyboardInterrupt", "True"] if raises else ["127", "True"])


@pytest.mark.parametrize("outer_raw", [False, True], ids=["file", "raw"])
def test_log_handler_reading_again_during_a_read(reading, outer_raw):
    """A warning runs Python code that reads other files on the same thread; every read gives
    its own objects, and the outer one goes on over its own data."""
    w = Writer()
    r = reading(Db().add(Class(7, "class Thing", fields=[Field("f", "U8", (), 9),
                                                         Field("c", "Class", (8,), 10)])))
    inner = w.obj(7, w.field(9, "U8", 5))
    inner_file, inner_raw = r.path(bind_file(inner)), r.path(bytes(inner))
    # A plain class field whose class is not defined warns, mid-object.
    outer = w.obj(7, w.field(10, ("Class", 8), no_object()),
                  *(w.field(9, "U8", i) for i in range(100)))
    nested = []

    class Handler(logging.Handler):
        def emit(self, record):
            nested.append(r.reader.read_file(inner_file).f)
            nested.append(r.reader.read_raw_file(inner_raw).f)

    logger = logging.getLogger(DESERIALIZE)
    handler = Handler()
    logger.addHandler(handler)
    try:
        obj = r.raw(bytes(outer)) if outer_raw else r.file(bind_file(outer))
    finally:
        logger.removeHandler(handler)
    assert (obj.f, nested) == (99, [5, 5])


UNKNOWN_CLASS_WARNING = (
    "Found a class field with a unknown class id? I presumed this to be impossible.")


@pytest.mark.parametrize("cut, error", [(False, TypeError), (True, OSError)],
                         ids=["refused", "refused-then-cut"])
def test_a_refused_assignment_and_what_follows_it(reading, warnings, cut, error):
    """The read fails as if the whole tree were decoded first and converted after: a decoding
    error later in the file wins over the refusal, and every warning is written once."""
    w = Writer()
    db = Db().add(Class(7, "class Thing", fields=[Field("lost", "Class", (404,), 1),
                                                  Field("bad", "Class", (8,), 2)]),
                  Class(8, "class Bad", fields=[Field("__class__", "U8", (), 3)]))
    data = bind_file(w.obj(7, w.field(1, ("Class", 404), no_object()),
                           w.field(2, ("Class", 8), w.obj(8, w.field(3, "U8", 1))),
                           w.field(1, ("Class", 404), no_object()), w.field(99, "U8", 1)))
    with pytest.raises(error) as info:
        reading(db).file(data[:-1] if cut else data)
    assert type(info.value) is error
    assert warnings() == [UNKNOWN_CLASS_WARNING] * 2


@pytest.mark.parametrize("raised, stops", [(KeyboardInterrupt, True), (SystemExit, True),
                                            (ValueError, False)])
def test_a_log_handler_that_raises_an_exception_that_is_not_an_exception_stops_the_read(
        reading, warnings, monkeypatch, raised, stops):
    w = Writer()
    r = reading(Db().add(Class(7, "class Thing", fields=[Field("f", "U8", (), 9),
                                                         Field("c", "Class", (8,), 10)])))
    data = bind_file(w.obj(7, *(w.field(10, ("Class", 8), no_object()) for _ in range(3)),
                           w.field(9, "U8", 1)))
    emitted, unraisable = [], []

    class Raise(logging.Handler):
        def emit(self, record):
            emitted.append(record.getMessage())
            raise raised("from the handler")

    monkeypatch.setattr("sys.unraisablehook", lambda u: unraisable.append(u.exc_type))
    logger = logging.getLogger(DESERIALIZE)
    handler = Raise()
    logger.addHandler(handler)
    try:
        if stops:
            with pytest.raises(raised) as info:
                r.file(data)
            assert info.traceback[-1].name == "emit"
        else:
            assert r.file(data).f == 1
    finally:
        logger.removeHandler(handler)
    assert emitted == [UNKNOWN_CLASS_WARNING] * (1 if stops else 3)
    assert unraisable == ([] if stops else [raised] * 3)


REFUSED_CLASS = "__class__ must be set to a class, not 'int' object"
REFUSED_DICT = "__dict__ must be set to a dictionary, not a 'int'"


def refusing_db():
    return Db().add(
        Class(7, "class Thing", fields=[Field("a", "Class", (8,), 1), Field("b", "Class", (8,), 2),
                                        Field("l", "Class", (8,), 3, container=2)]),
        Class(8, "class Good", fields=[Field("x", "U8", (), 4)]),
        Class(9, "class Bad", fields=[Field("__class__", "U8", (), 4)]),
        Class(10, "class Worse", fields=[Field("__dict__", "U8", (), 4)]))


def object_of(class_id: int) -> bytes:
    w = Writer()
    return w.obj(class_id, w.field(4, "U8", 1))


# (records, the refusal the read raises, or None and the value of field a)
REFUSALS = {
    # A refused object that a later record of its field replaces is never assigned.
    "replaced": ([(1, object_of(9)), (1, object_of(8))], None),
    # Fields are assigned in definition order, whatever order the file has.
    "definition-order": ([(2, object_of(10)), (1, object_of(9))], REFUSED_CLASS),
    "list-order": ([(3, [object_of(8), object_of(10), object_of(9)])], REFUSED_DICT),
}


@pytest.mark.parametrize("records, refusal", REFUSALS.values(), ids=REFUSALS.keys())
def test_the_refusal_raised_is_the_first_a_conversion_of_the_whole_tree_meets(reading, records,
                                                                             refusal):
    w = Writer()
    body = [w.list_field(h, ("Class", 8), v) if isinstance(v, list) else w.field(h, ("Class", 8), v)
            for h, v in records]
    r = reading(refusing_db())
    if refusal is None:
        assert attributes(r.file(bind_file(w.obj(7, *body))))["a"] == {
            "x": 1, "__unknownfields__": {}}
        return
    with pytest.raises(TypeError) as info:
        r.file(bind_file(w.obj(7, *body)))
    assert str(info.value) == refusal


def test_the_collector_runs_whenever_python_code_does(reading):
    import gc
    w = Writer()
    r = reading(Db().add(Class(7, "class Thing", fields=[Field("c", "Class", (8,), 1)])))
    path = r.path(bind_file(w.obj(7, w.field(1, ("Class", 8), no_object()),
                                  w.field(1, ("Class", 8), no_object()))))
    seen = []

    class Handler(logging.Handler):
        def emit(self, record):
            seen.append(gc.isenabled())
            gc.disable()  # a handler that turns it off keeps it off

    logger = logging.getLogger(DESERIALIZE)
    handler = Handler()
    logger.addHandler(handler)
    try:
        r.reader.read_file(path)
        assert (seen, gc.isenabled()) == ([True, False], False)
        r.reader.read_file(path)
        assert gc.isenabled() is False
    finally:
        logger.removeHandler(handler)
        gc.enable()
