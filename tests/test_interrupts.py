"""What stops a call: an exception that is not an `Exception`, raised by a log handler, and a
signal during a long call. Each runs in a process of its own: the levels of a logger are fixed
at its first record, and a signal must reach the main thread."""

import os
import subprocess
import sys
import textwrap

import pytest
import qzclass

PROLOGUE = """
    import logging, os, signal, struct, sys, time, traceback, qzclass
    TMP = {tmp!r}
    def path(name):
        return os.path.join(TMP, name)
    def write_xml(name, body):
        with open(path(name), "w") as f:
            f.write("<Definitions>" + body + "</Definitions>")
        return path(name)
    def convert(xml, out):
        qzclass.convert_xml_to_cdb(xml, path(out))
        return path(out)
"""


def run(pieces, tmp_path, timeout=60):
    """Runs the prologue and then each piece of code, each indented as it likes."""
    code = [PROLOGUE.format(tmp=str(tmp_path))] + pieces
    script = "\n".join(textwrap.dedent(piece) for piece in code)
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout
    )
    assert result.returncode == 0, result.stderr
    return result.stdout.strip().splitlines()


# Each call writes a record early on, and goes on for a while after it. The handler is armed
# once the inputs are made; the logger's levels are set before the first record.
CALLS = {
    "convert": """
        body = '<Class Name="A"><Property Name="a" Type="unsigned __int128"/></Class>'
        body += '<Class Name="B"><Property Name="b" Type="int"/></Class>' * 1000
        xml = write_xml("in.xml", body)
        output = path("out.cdb")
        def call():
            qzclass.convert_xml_to_cdb(xml, output)
        """,
    "load": """
        xml = write_xml("in.xml", '<Class Name="A"><Property Name="a" Type="int"/></Class>' * 1000)
        db = convert(xml, "in.cdb")
        output = None
        def call():
            qzclass.load_classes(db)
        """,
    "merge": """
        xml = write_xml("in.xml", '<Class Name="A"><Property Name="a" Type="int"/></Class>' * 1000)
        client, server = convert(xml, "client.cdb"), convert(xml, "server.cdb")
        output = path("merged.cdb")
        def call():
            qzclass.merge_cdb_defs(client, server, output)
        """,
}


@pytest.mark.parametrize("raised", ["KeyboardInterrupt", "SystemExit"])
@pytest.mark.parametrize("call", sorted(CALLS))
def test_a_handler_raising_a_base_exception_stops_the_call(call, raised, tmp_path):
    out = run(
        [f"""
        emitted = []
        class Raise(logging.Handler):
            armed = False
            def emit(self, record):
                emitted.append(record.getMessage())
                if self.armed:
                    raise {raised}("stop at " + record.levelname)
        handler = Raise(level=1)
        logger = logging.getLogger("qzclass.classes.xml")
        logger.setLevel(logging.DEBUG)
        logger.addHandler(handler)
        logger.propagate = False
        sys.unraisablehook = lambda u: print("unraisable", u.exc_value)
        """, CALLS[call], """
        handler.armed = True
        emitted.clear()
        try:
            call()
            print("went on")
        except BaseException as e:
            frames = [f.name for f in traceback.extract_tb(e.__traceback__)]
            print(type(e).__name__, e, frames[0], frames[-1])
        print(len(emitted), output is not None and os.path.exists(output))
        handler.armed = False
        call()                # the next call runs unstopped, and logs again
        print(len(emitted) > 1)
        """],
        tmp_path,
    )
    level = "WARNING" if call == "convert" else "DEBUG"
    assert out == [f"{raised} stop at {level} <module> emit", "1 False", "True"]


INTERRUPTED = """
    fired = []
    def interrupt(signum, frame):
        fired.append(time.monotonic())
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, interrupt)
    started = time.monotonic()
    signal.setitimer(signal.ITIMER_REAL, 0.1)
    try:
        call()
        print("not interrupted", time.monotonic() - started)
    except KeyboardInterrupt:
        arrived = time.monotonic()
    signal.setitimer(signal.ITIMER_REAL, 0)
    print(f"{arrived - (started + 0.1):.3f}", output is not None and os.path.exists(output))
"""

# Inputs that take well over a second here, most of it in the loops that must ask for
# signals: elements of no meaning to the reader, empty string-table entries.
LONG_CALLS = {
    "convert": """
        with open(path("in.xml"), "wb") as f:
            f.write(b"<Definitions>")
            for _ in range(10):
                f.write(b"<x/>" * 1_000_000)
            f.write(b"</Definitions>")
        output = path("out.cdb")
        def call():
            qzclass.convert_xml_to_cdb(path("in.xml"), output)
        """,
    "load": """
        def empty_strings(name, count):
            with open(path(name), "wb") as f:
                f.write(b"qzcdb\\0" + struct.pack("<I", count))
                for _ in range(count // 10_000_000):
                    f.write(bytes(10_000_000))
                f.write(bytes(12))
            return path(name)
        db = empty_strings("in.cdb", 100_000_000)
        output = None
        def call():
            qzclass.load_classes(db)
        """,
}
LONG_CALLS["read"] = """
        xml = write_xml("in.xml", '<Class Name="R"><Property Name="b" Type="bool" Container="List"/></Class>')
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes(convert(xml, "in.cdb")))
        count = 30_000_000
        record = struct.pack("<III", 96 + count, qzclass.hash_field_type("b", "bool"), count)
        with open(path("in.bin"), "wb") as f:
            f.write(b"BINd" + struct.pack("<III", 0, qzclass.orv_hash_string("R"),
                                          32 + 96 + count + 7 & ~7))
            f.write(record + bytes(count // 8))
        output = None
        def call():
            reader.read_file(path("in.bin"))
        """
# An object file whose payload inflates to two GiB: the stream is judged whole before the
# object is read.
LONG_CALLS["read_inflated"] = f"""
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        from zlib_streams import repeated_stream
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes(convert(write_xml("in.xml", ""), "in.cdb")))
        with open(path("in.bin"), "wb") as f:
            f.write(b"BINd" + struct.pack("<IBi", 8, 1, 2**31 - 1))
            f.write(repeated_stream(bytes(1 << 20), 2047))
        output = None
        def call():
            reader.read_file(path("in.bin"))
        """
# A gibibyte of file (of no disk space), whose reading alone takes a good part of a second.
LONG_CALLS["read_large_file"] = """
        reader = qzclass.QZBinaryFileReader(qzclass.load_classes(convert(write_xml("in.xml", ""), "in.cdb")))
        with open(path("in.bin"), "wb") as f:
            f.write(b"BINd")
            f.truncate(1 << 30)
        output = None
        def call():
            reader.read_file(path("in.bin"))
        """
LONG_CALLS["merge"] = LONG_CALLS["load"] + """
        output = path("out.cdb")
        def call():
            qzclass.merge_cdb_defs(db, db, output)
        """

# Each class holds two objects of the next: creating the first makes objects up to the bound on
# what one creation makes, some 350,000 of them.
LONG_CALLS["create_class"] = f"""
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        from cdb_writer import Class, Db, Field
        h = qzclass.orv_hash_string
        classes = [Class(h(f"C{{i}}"), f"C{{i}}", fields=[
            Field(f"f{{j}}", "Class", (h(f"C{{i + 1}}"),)) for j in range(2)]) for i in range(30)]
        table = qzclass.load_classes(Db().add(*classes, Class(h("C30"), "C30")).write(path("in.cdb")))
        output = None
        def call():
            table.create_class("C0")
        """

# A small navigation stream that inflates to two GiB of zeros, all of which the reader looks at.
LONG_CALLS["parse_nav"] = f"""
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        from zlib_streams import repeated_stream
        with open(path("in.nav"), "wb") as f:
            f.write(repeated_stream(bytes(1 << 20), 2048))
        output = None
        def call():
            qzclass.parse_nav(path("in.nav"))
        """

# An object whose export passes over a hundred million list items that are neither a number
# nor a name, and writes a few bytes for each two thousand of them.
EXPORTED = f"""
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        from cdb_writer import Db
        from export_helpers import LIST, class_id, cls, field
        logging.getLogger("qzclass.json").setLevel(logging.ERROR)
        table = qzclass.load_classes(Db().add(
            cls("Y", field("e", "Enum", container=LIST)),
            cls("R", field("items", "Class", class_id("Y"), container=LIST))).write(path("in.cdb")))
        inner = table.create_class("Y")
        inner.e = [1.5] * 2000
        root = table.create_class("R")
        root.items = [inner] * 50_000
        output = None
        """
LONG_CALLS["to_json"] = EXPORTED + """
        def call():
            root.to_json()
        """
LONG_CALLS["to_xml"] = EXPORTED + """
        def call():
            root.to_xml()
        """


# Reading into fresh memory: on a virtual machine that hands freed pages back to its host, one
# read of a MiB was seen to stall for a tenth of a second while its pages came back. Before the
# reads were cut to a MiB, the interrupt waited seconds.
SLOWER_TO_ANSWER = {"read_large_file": 0.5}


@pytest.mark.parametrize("call", sorted(LONG_CALLS))
def test_an_interrupt_arrives_within_a_tenth_of_a_second(call, tmp_path):
    (line,) = run([LONG_CALLS[call], INTERRUPTED], tmp_path)
    latency, left = line.split()
    assert float(latency) < SLOWER_TO_ANSWER.get(call, 0.1)
    assert left == "False"


def test_a_signal_handler_run_during_a_read_sees_the_collector_as_the_caller_left_it(tmp_path):
    """A read holds the collector off while no Python code runs; a signal handler is Python
    code, as a log handler is."""
    out = run([LONG_CALLS["read"], """
        import gc
        seen = []
        def handler(signum, frame):
            seen.append(gc.isenabled())
            gc.disable()  # a handler that turns it off keeps it off
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        call()
        print(seen, gc.isenabled())
        """], tmp_path)
    assert out == ["[True] False"]


class NamelessMeta(type):
    """A class whose name cannot be read: the lookup raises what it is told to."""

    raised = KeyboardInterrupt

    def __getattribute__(cls, name):
        if name in ("__qualname__", "__name__"):
            raise NamelessMeta.raised(name)
        return super().__getattribute__(name)


class Nameless(metaclass=NamelessMeta):
    pass


@pytest.mark.parametrize(
    "call, ordinary",
    [
        (lambda: qzclass.orv_hash_string(Nameless()),
         "argument 'input': '<failed to extract type name>' object cannot be converted to 'str'"),
        (lambda: qzclass.FieldFlags(Nameless()), "expected FieldFlags|string|int but found: "),
        (lambda: qzclass.FieldFlags(1) | Nameless(), "expected FieldFlags|int but found: "),
    ],
)
def test_an_exception_that_must_end_the_call_is_not_taken_for_a_missing_name(call, ordinary):
    NamelessMeta.raised = KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        call()
    NamelessMeta.raised = ValueError  # an ordinary one is passed over, as before
    with pytest.raises(Exception) as info:
        call()
    assert str(info.value) == ordinary


@pytest.mark.parametrize("export", ["to_json", "to_xml"])
@pytest.mark.parametrize("items", ["range(n)", "map(Int, range(n))"], ids=["ints", "int-subclass"])
def test_a_list_shortened_by_a_signal_handler_while_it_is_exported_ends_there(export, items,
                                                                              tmp_path):
    out = run([f"""
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        import json, xml.etree.ElementTree as ET
        from cdb_writer import Db
        from export_helpers import LIST, Int, cls, field
        table = qzclass.load_classes(
            Db().add(cls("R", field("f", "I32", container=LIST))).write(path("in.cdb")))
        root = table.create_class("R")
        n = 5_000_000
        root.f = list({items})
        fired = []
        def shorten(signum, frame):
            fired.append(len(root.f))
            root.f.clear()
        signal.signal(signal.SIGALRM, shorten)
        signal.setitimer(signal.ITIMER_REAL, 0.005)
        text = root.{export}()
        signal.setitimer(signal.ITIMER_REAL, 0)
        if text.startswith("{{"):
            written = json.loads(text)["f"]
        else:
            written = [int(e.text) for e in ET.fromstring(text).iter("f")]
        print(fired == [n], 0 < len(written) < n, written == list(range(len(written))))
        """], tmp_path)
    assert out == ["True True True"]


# Each reader given a named pipe, which it waits on: first for data from a writer that sends
# nothing, then, with no writer at all, for the pipe to open. (Object files: test_object_files.)
PIPE_READERS = {
    "load": "qzclass.load_classes(pipe)",
    "convert": "qzclass.convert_xml_to_cdb(pipe, path('out.cdb'))",
    "parse_nav": "qzclass.parse_nav(pipe)",
    "parse_poi": "qzclass.parse_poi(pipe)",
}


@pytest.mark.parametrize("call", sorted(PIPE_READERS))
def test_an_interrupt_ends_the_wait_on_a_pipe(call, tmp_path):
    out = run([f"""
        pipe = path("pipe")
        os.mkfifo(pipe)
        def interrupt(signum, frame):
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, interrupt)
        for writer in (os.open(pipe, os.O_RDWR | os.O_NONBLOCK), None):
            started = time.monotonic()
            signal.setitimer(signal.ITIMER_REAL, 0.1)
            try:
                {PIPE_READERS[call]}
                print("returned")
            except BaseException as e:
                print(type(e).__name__, time.monotonic() - started < 5)
            signal.setitimer(signal.ITIMER_REAL, 0)
            if writer is not None:
                os.close(writer)
        """], tmp_path, timeout=10)
    assert out == ["KeyboardInterrupt True"] * 2
