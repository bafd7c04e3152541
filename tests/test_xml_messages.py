"""Every message of the XML library goes through the reader: errors end the document with a
record, warnings are logged, and nothing is written to standard error."""

import json
import re
import subprocess
import sys

import pytest

from cdb_writer import parse_file

# Converts argv[1] into argv[2] in a process of its own and prints the records of the reader.
CONVERT = """
import json, logging, sys
import qzclass
records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append([record.levelname, record.getMessage()])
logger = logging.getLogger("qzclass.classes.xml")
logger.addHandler(Keep())
logger.setLevel(logging.WARNING)
qzclass.convert_xml_to_cdb(sys.argv[1], sys.argv[2])
print(json.dumps(records))
"""

CLASSES = "".join(f'<Class Name="C{i}"/>' for i in range(1000))


def broken_utf16() -> bytes:
    """A UTF-16 document, 36 kB long, with an unpaired high surrogate after its last class."""
    head = f'<?xml version="1.0" encoding="UTF-16"?><D>{CLASSES}'.encode("utf-16-le")
    return b"\xff\xfe" + head + "\ud800".encode("utf-16-le", "surrogatepass") + \
        '<Class Name="Lost"/></D>'.encode("utf-16-le")


@pytest.mark.parametrize("document, level, message, least_kept", [
    (b'<!DOCTYPE D [<!ENTITY lt "x">]><D><Class Name="Lost"/></D>', "ERROR",
     r"Error: 1:\d+ xmlAddEntity: invalid redeclaration of predefined entity", 0),
    # What comes before a break in the encoding is kept, up to the piece of input it is in.
    (broken_utf16(), "ERROR", r"Error: 1:\d+ encoding error: input conversion failed.*", 800),
    (b'<?xml version="1.1"?><D><Class Name="C0"/></D>', "WARNING",
     r"Warning: 1:20 Unsupported version '1.1'", 1),
], ids=["entity table", "encoding", "warning"])
def test_library_messages_become_records_and_never_reach_stderr(tmp_path, document, level,
                                                                message, least_kept):
    source, output = tmp_path / "defs.xml", tmp_path / "defs.cdb"
    source.write_bytes(document)
    done = subprocess.run([sys.executable, "-c", CONVERT, str(source), str(output)],
                          capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, "")
    ((got_level, text),) = json.loads(done.stdout)
    assert got_level == level and re.fullmatch(message, text), text
    names = sorted(c["name"] for c in parse_file(output)["classes"].values())
    assert names == sorted(f"C{i}".encode() for i in range(len(names)))
    assert len(names) >= least_kept
