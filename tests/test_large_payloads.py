"""Compressed object files whose payload inflates to far more than its stream could plausibly
hold: read exactly as the same payload in a plain file reads, the stream judged whole before
anything is decoded, in memory that follows what the decoder reads."""

import json
import logging
import struct
import subprocess
import sys
import textwrap
import zlib

import pytest

from cdb_writer import Class, Db, Field
from conftest import MEMORY_MEASURED
from object_fixtures import DESERIALIZE, LIST, SHORT, attributes, reading, warnings  # noqa: F401
from object_writer import COMPRESSED, Bits, Writer, bind_file
from zlib_streams import repeated_stream

ROOT, INNER, UNKNOWN_CLASS = 7, 8, 404
# Zero bytes after the record, so that the payload is past what a small stream is held to.
PADDING = bytes(6 << 20)


def db():
    return Db().add(
        Class(ROOT, "class Root", fields=[
            Field("bits", "BitInt", (13,), 1, container=LIST),
            Field("wide", "U64", (), 2, container=LIST),
            Field("names", "String", (), 3, container=LIST),
            Field("skipped", "SerializeMap", (1, 2), 4),
            Field("untyped", "Unknown", (), 5, container=LIST),
            Field("inner", "Class", (INNER,), 6),
            Field("text", "WString", (), 7),
            Field("last", "U8", (), 8),
        ]),
        Class(INNER, "class Inner", fields=[Field("__class__", "U8", (), 1)]))


def root(*records: Bits) -> bytes:
    return bytes(Writer().obj(ROOT, *records, Writer().field(8, "U8", 99)))


W = Writer()
PATTERN = bytes(i * 7 % 251 for i in range(1 << 20))
RECORDS = {
    # Reads that cross the window's end at every bit offset, and long byte runs.
    "fields": root(
        W.list_field(1, ("BitInt", 13), [i * 7919 % 8192 for i in range(300_000)]),
        W.list_field(2, "U64", [i << 40 | i for i in range(50_000)]),
        W.list_field(3, "String", [f"name {i}" for i in range(20_000)]),
        W.record(1234, Bits(PATTERN))),
    # A skipped record far longer than the window, and records the decoder steps back into.
    "skips": root(
        W.record(4, Bits(PATTERN * 2)),
        W.record(5, Bits(struct.pack("<I", 3) + PATTERN[:5000]))),
    # Python refuses the inner object's attribute, past the first window: the file is decoded
    # again from the start and meets the error further on.
    "decoded twice": root(
        W.record(1234, Bits(PATTERN)),
        W.field(6, ("Class", INNER), W.obj(INNER, W.field(1, "U8", 5))),
        W.field(6, ("Class", INNER), W.obj(UNKNOWN_CLASS, length=2**32 - 1))),
    "bad text": root(W.record(1234, Bits(PATTERN)), W.field(7, "WString", b"\x00\xd8")),
}


def outcome(r, data: bytes):
    try:
        return attributes(r.file(data))
    except (OSError, TypeError) as error:
        return type(error).__name__, str(error)


@pytest.mark.parametrize("record", RECORDS.values(), ids=RECORDS.keys())
def test_a_payload_beyond_what_is_held_reads_as_a_plain_file(reading, warnings, record):
    payload = record + PADDING
    stream = zlib.compress(payload)
    assert len(stream) * 16 < len(payload)
    r = reading(db())
    plain = outcome(r, bind_file(payload))
    plain_warnings = warnings()
    assert outcome(r, bind_file(payload, COMPRESSED)) == plain
    assert warnings() == plain_warnings * 2


def test_a_stream_cut_short_reads_as_zero_bytes_up_to_the_declared_size(reading):
    field = Bits(PATTERN * 12)
    stream = zlib.compress(root(W.record(1234, field)))
    cut = stream[:len(stream) // 2]
    held = zlib.decompressobj().decompress(cut)
    r = reading(db())
    obj = r.file(bind_file(b"", COMPRESSED, size=2**31 - 1, stream=cut))
    # The unknown field's bytes begin after its record header, 8 bytes after the root's 8.
    assert obj.__unknownfields__[1234] == held[16:] + bytes(len(field) // 8 + 16 - len(held))
    assert obj.last == 0


def with_zero_tail(record: Bits) -> bytes:
    """A file whose stream gives `record` and nothing more, while its declared size promises
    far more: the rest reads as zero bytes."""
    return bind_file(b"", COMPRESSED, size=2**31 - 1, stream=zlib.compress(bytes(record)))


@pytest.mark.parametrize("count, expected", [(3, [1, 2, 3]), (4, SHORT)],
                         ids=["at the end", "past the end"])
def test_a_list_may_end_where_the_stream_ends_but_not_in_the_zero_tail(reading, count, expected):
    data = with_zero_tail(W.obj(ROOT, W.list_field(2, "U64", [1, 2, 3], count=count)))
    r = reading(db())
    assert (r.file(data).wide if isinstance(expected, list) else r.error(data)) == expected


# A run of bytes may go on from the stream's data into the zero tail by 4 MiB, or by 16 times
# what the stream gave when that is more.
LEAST_TAIL_RUN, LARGE_STREAM = 4 << 20, 512 << 10
# The root's header and the unknown field's come first.
LARGE_GIVEN = PATTERN[:LARGE_STREAM - 16]


@pytest.mark.parametrize("given, tail, kept", [
    (b"hello", LEAST_TAIL_RUN, True), (b"hello", LEAST_TAIL_RUN + 1, False),
    (LARGE_GIVEN, 16 * LARGE_STREAM, True), (LARGE_GIVEN, 16 * LARGE_STREAM + 1, False),
], ids=["least, inside", "least, past", "16 times, inside", "16 times, past"])
def test_a_run_of_bytes_reaches_into_the_zero_tail_up_to_its_bound(reading, given, tail, kept):
    bits = 8 * (len(given) + tail)
    data = with_zero_tail(W.obj(ROOT, W.record(1234, Bits(given), size=64 + bits),
                                length=32 + 64 + bits))
    r = reading(db())
    if kept:
        assert r.file(data).__unknownfields__ == {1234: given + bytes(tail)}
    else:
        assert r.error(data) == SHORT


def bad_check_value(stream: bytes) -> bytes:
    return stream[:-1] + bytes([stream[-1] ^ 1])


def flipped_middle(stream: bytes) -> bytes:
    middle = len(stream) // 2
    return stream[:middle] + bytes([stream[middle] ^ 0xFF]) + stream[middle + 1:]


def with_dictionary(payload: bytes) -> bytes:
    c = zlib.compressobj(zdict=b"a preset dictionary")
    return c.compress(payload) + c.flush()


@pytest.mark.parametrize("record", [
    # Logs three warnings when read.
    root(W.record(5, Bits(struct.pack("<I", 3) + b"data"))),
    # Fails when read, reaching past the declared size.
    root(W.field(6, ("Class", INNER), W.obj(UNKNOWN_CLASS, length=2**32 - 1))),
], ids=["warnings", "decoding error"])
@pytest.mark.parametrize("stream, text", [
    (lambda payload: bad_check_value(zlib.compress(payload)), "deflate decompression error"),
    (lambda payload: flipped_middle(zlib.compress(payload)), "deflate decompression error"),
    (with_dictionary, "deflate decompression error: requires a dictionary"),
], ids=["check value", "middle", "dictionary"])
def test_a_bad_stream_fails_before_anything_is_decoded(reading, warnings, record, stream, text):
    payload = record + PADDING
    data = bind_file(payload, COMPRESSED, stream=stream(payload))
    assert reading(db()).error(data) == text
    assert warnings() == []


# Reads each file named on the command line in a process of its own; prints each outcome, how
# far the peak of resident memory rose, in MiB, and the best times of reading the first file and
# of inflating its stream with zlib alone.
READ_AND_MEASURE = """
import json, resource, sys, time, zlib
import qzclass
reader = qzclass.QZBinaryFileReader(qzclass.load_classes(sys.argv[1]))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

def read(path):
    try:
        obj = reader.read_file(path)
        return None if obj is None else obj.last
    except OSError as error:
        return str(error)

def inflate(path):
    stream, inflater = open(path, "rb").read()[13:], zlib.decompressobj()
    while stream:
        inflater.decompress(stream, 1 << 20)
        stream = inflater.unconsumed_tail

def timed(run, path):
    start = time.perf_counter()
    run(path)
    return time.perf_counter() - start

def best(path):
    # Interleaved, so that both meet the same spells of load.
    rounds = [(timed(read, path), timed(inflate, path)) for _ in range(2)]
    return [min(r[0] for r in rounds), min(r[1] for r in rounds)]

results = [read(path) for path in sys.argv[2:]]
rise = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024
print(json.dumps([results, rise, *best(sys.argv[2])]))
"""


def test_a_gibibyte_inflated_from_a_megabyte_costs_little_memory_and_time(tmp_path):
    zeros = repeated_stream(bytes(1 << 20), 1024)
    with_object = repeated_stream(bytes(1 << 20), 1024, head=root())
    assert len(with_object) < 1_100_000
    files = {"zeros": zeros, "object": with_object, "bad check": bad_check_value(with_object)}
    paths = []
    for name, stream in files.items():
        paths.append(tmp_path / f"{name}.bin")
        paths[-1].write_bytes(bind_file(b"", COMPRESSED, size=2**31 - 1, stream=stream))
    db_path = db().write(tmp_path / "defs.cdb")
    done = subprocess.run([sys.executable, "-c", READ_AND_MEASURE, db_path, *map(str, paths)],
                          capture_output=True, text=True, check=True)
    results, rise_mib, read_time, inflate_time = json.loads(done.stdout)
    assert results == [None, 99, "deflate decompression error"]
    assert rise_mib < 64 or not MEMORY_MEASURED
    assert read_time < 2 * inflate_time
