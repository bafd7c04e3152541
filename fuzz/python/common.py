"""What the Python harnesses share: the fixed definition set, the log handler, and the checks of
what an entry point may give.

Every call into the module must end in a value or an `Exception` of the kinds that it documents.
Anything else (the module's internal error, an exception of another kind, a planted stop that
was lost) fails the input with `Finding`, which the fuzzer records with its input. A crash, a
sanitizer report and a hang are caught by the fuzzer itself.
"""

from __future__ import annotations

import json
import logging
import math
import struct
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "fuzz"))

import qzclass  # noqa: E402

# What a read may raise: its I/O errors become OSError, and with a file of our own the kind is
# never one of the subclasses (no missing file, no denied access).
READ_ERRORS = (OSError,)
# What the exports document: a value that does not convert (TypeError, OverflowError), a
# missing attribute, a nesting bound or a text that XML cannot hold (ValueError, which takes in
# UnicodeEncodeError), an exhausted recursion limit, a borrow conflict or a wrapped error.
EXPORT_ERRORS = (TypeError, OverflowError, ValueError, RecursionError, AttributeError,
                 RuntimeError)

# Harnesses run far below the interpreter's limit; a hostile value nests only a few levels.
sys.setrecursionlimit(1000)


class Finding(AssertionError):
    """An outcome that no entry point may give."""


class Planted(Exception):
    """Raised by hostile Python code on purpose: a call that ran that code may end with it."""


class PlantedStop(BaseException):
    """Raised by hostile Python code on purpose, like KeyboardInterrupt: a call that ran that
    code must end with it."""


class Calls:
    """How many calls into the module are running, one within another, and how many have been
    made from outside any other."""

    depth = 0
    outermost = 0


class Stops:
    """Counts the planted stops raised, so that a call can be told whether it ran one."""

    raised = 0

    @classmethod
    def plant(cls):
        cls.raised += 1
        raise PlantedStop()


def outcome(call, documented: tuple):
    """The value of `call()`, or the exception it raised when that is documented: one of
    `documented`, a `Planted` one, or the planted stop when one was raised during the call.
    Stops raised by a call are settled by it: a call nested in hostile code leaves none for the
    call around it."""
    before = Stops.raised
    if Calls.depth == 0:
        Calls.outermost += 1
    Calls.depth += 1
    try:
        value = call()
    except PlantedStop as stop:
        if Stops.raised == before:
            raise Finding("a planted stop came out of a call that never raised one") from stop
        return stop
    except Planted as planted:
        if Stops.raised != before:
            raise Finding("a planted stop was lost: the call ended with another exception")
        return planted
    except documented as error:
        if Stops.raised != before:
            raise Finding(f"a planted stop was lost: the call ended with {error!r}") from error
        return error
    except BaseException as error:
        raise Finding(f"an undocumented outcome: {type(error).__name__}: {error}") from error
    finally:
        Calls.depth -= 1
        stopped, Stops.raised = Stops.raised != before, before
    if stopped:
        raise Finding("a planted stop was lost: the call returned a value")
    return value


class Handler(logging.Handler):
    """Receives every record of the module. `action`, when set, runs for each record: the
    harnesses use it for Python code that a log record runs in the middle of a call."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.action = None
        self.count = 0

    def handle(self, record) -> bool:
        self.count += 1
        if self.action is not None:
            self.action(record)
        return True


# The bridge asks a logger which levels it enables at its first record and keeps the answer:
# every level passes, to the handler alone, before anything is read.
HANDLER = Handler()
_logger = logging.getLogger("qzclass")
_logger.setLevel(logging.DEBUG)
_logger.addHandler(HANDLER)
_logger.propagate = False


# The definition set: fuzz/object_defs.xml, converted once per process.
_work = tempfile.TemporaryDirectory(prefix="qz-fuzz-")
WORK = Path(_work.name)
DEFS_XML = ROOT / "fuzz" / "object_defs.xml"
qzclass.convert_xml_to_cdb(str(DEFS_XML), str(WORK / "defs.cdb"))
TABLE = qzclass.load_classes(str(WORK / "defs.cdb"))
READER = qzclass.QZBinaryFileReader(TABLE)
SAVE, BITS, ENUM = 0x1, 0x100000, 0x200000


def _classes() -> dict:
    """Class name -> its fields as (name, type text, is a list, flags), in order."""
    root = ElementTree.parse(DEFS_XML).getroot()
    return {cls.get("Name"): [(p.get("Name"), p.get("Type"), p.get("Container", "Static") != "Static",
                               int(p.get("Flags", "0"))) for p in cls.iter("Property")]
            for cls in root.iter("Class")}


CLASSES = _classes()
# The field types that the JSON export writes as null whatever the attribute holds.
NULL_TYPES = {"bf4", "SerializePair<int, float>", "SerializeMap<std::string, int>",
              "TessikNameIndices"}


def write_input(data: bytes, name: str = "input") -> str:
    path = WORK / name
    path.write_bytes(data)
    return str(path)


# Checks of the exported texts.

def _no_constant(text):
    raise Finding(f"the JSON text holds {text}")


def parse_json(text) -> dict:
    if type(text) is not str:
        raise Finding(f"to_json gave {type(text).__name__}")
    try:
        return json.loads(text, parse_constant=_no_constant)
    except ValueError as error:
        raise Finding(f"to_json gave text that is not JSON: {error}") from error


def parse_xml(text, class_name=None) -> ElementTree.Element:
    if type(text) is not str:
        raise Finding(f"to_xml gave {type(text).__name__}")
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        raise Finding(f"to_xml gave text that is not XML: {error}") from error
    if root.tag != "Objects" or len(root) != 1 or root[0].tag != "Class":
        raise Finding("to_xml gave a document of another shape")
    if class_name is not None and root[0].get("Name") != class_name:
        raise Finding(f"to_xml named the class {root[0].get('Name')!r}, not {class_name!r}")
    return root


# What the JSON export writes for the values of a read object, by the rules of each Python type
# it finds there; only the float width and the types written as null depend on the field.

VALUE_KEYS = {
    "Vector3D": "x y z", "PointFloat": "x y", "PointInt": "x y", "PointUInt": "x y",
    "RectFloat": "left top right bottom", "RectInt": "left top right bottom",
    "RectUInt": "left top right bottom", "SizeInt": "x y", "SizeFloat": "x y", "SizeUInt": "x y",
    "Color": "r g b a", "Matrix3x3": "x1 y1 z1 x2 y2 z2 x3 y3 z3",
}
LIST_KEYS = {"SizeInt": "w h", "SizeFloat": "w h", "SizeUInt": "w h"}
DYNAMIC = type(TABLE.create_class("class Item"))


def _f32(v: float) -> float:
    try:
        return struct.unpack("<f", struct.pack("<f", v))[0]
    except OverflowError:
        return math.copysign(math.inf, v)


def _number(v: float, single: bool):
    v = _f32(v) if single else v
    return None if math.isnan(v) or math.isinf(v) else v


def expected_value(v, single: bool, in_list: bool = False):
    kind = type(v)
    if v is None or kind is bool or kind is int or kind is str:
        return v
    if kind is float:
        return _number(v, single)
    if kind is bytes:
        return list(v)
    if kind is list:
        if all(type(item) is int or type(item) is str for item in v):
            return v
        return [expected_value(item, single, True) for item in v]
    if kind is DYNAMIC:
        return expected_json(v)
    if kind is qzclass.UnknownClass:
        return {"__unknown__": True, "__class__": v.id(), "data": list(v.data())}
    name = kind.__name__
    if name == "UUniqueID":
        # The text form is the only view of its bytes; its debug text carries it.
        return str(v).removeprefix("UUniqueID { inner: ").removesuffix(" }")
    if name in VALUE_KEYS:
        keys = (LIST_KEYS.get(name, VALUE_KEYS[name]) if in_list else VALUE_KEYS[name]).split()
        out = {}
        for key, component in zip(keys, VALUE_KEYS[name].split()):
            c = getattr(v, component)
            out[key] = _number(c, True) if type(c) is float else c
        return out
    raise Finding(f"a read gave a value of type {name}")


def expected_json(obj) -> dict:
    out = {"__class__": obj.class_name()}
    for name, type_text, _, _ in CLASSES[obj.class_name()]:
        out[name] = (None if type_text in NULL_TYPES else
                     expected_value(getattr(obj, name), single=type_text != "double"))
    return out


def same_json(got: dict, want: dict) -> bool:
    """Equal as Python values (so 1 and 1.0 and True are alike), members in the same order."""
    return got == want and list(got) == list(want)
