"""Fuzzes assignments of hostile values to dynamic objects, each followed by both exports.

The input is read as a script of choices: a root object (created with its defaults, or read
from a file), then a few steps, each giving a field a value that fits its type or one that does
not, deleting it, replacing the object's dictionary, nesting objects in one another or adding a
key that a lookup of a field's name meets, then both exports of the root and of its base view. Hostile values are objects whose conversions
run Python code: it answers, raises, or changes the objects being exported, exports them again
in the middle of the export, or plants a stop that must end the call.
"""

from __future__ import annotations

import gc
import math
import sys

import atheris

from common import (CLASSES, DYNAMIC, EXPORT_ERRORS, READER, TABLE, Calls, Finding, Planted,
                    PlantedStop, Stops, outcome, parse_json, parse_xml, write_input)
from make_seeds import ITEMS, object_classes, object_record
from object_writer import Bits, Writer, bind_file
import qzclass

INT_RANGES = {"U8": (0, 2**8 - 1), "I8": (-2**7, 2**7 - 1), "U16": (0, 2**16 - 1),
              "I16": (-2**15, 2**15 - 1), "U32": (0, 2**32 - 1), "I32": (-2**31, 2**31 - 1),
              "U64": (0, 2**64 - 1), "I64": (-2**63, 2**63 - 1), "Gid": (0, 2**64 - 1),
              "BitInt": (0, 2**64 - 1)}
EDGE_INTS = [0, 1, -1, 2**7, 2**8, 2**15, 2**16, 2**31, 2**32, 2**63, 2**64, 10**30, -10**30]
EDGE_FLOATS = [0.0, -0.0, 0.1, 1.5, math.nan, -math.nan, math.inf, -math.inf, 1e39, 3.4028235e38,
               1e-45, 5e-324, 1.7976931348623157e308, 1e16, 1e-5, 9.999999e15]
OPTION_NAMES = ["Calm", "Angry", "Upset", "CanJump", "CanSwim", "CanFly", "", "CanJump|CanSwim"]
ROOT_CLASSES = ["class Everything", "class Item"]
SPECIAL_NAMES = ["__unknownfields__", "not_a_field", "to_json"]
MAX_DEPTH = 2
MAX_ITEMS = 8


class Int(int):
    pass


class Float(float):
    pass


class Str(str):
    pass


class List(list):
    pass


class Dict(dict):
    pass


# Read objects: the files are written once, each input reads a fresh tree. One nests objects
# of every class field, the others hold none.
def _read_roots() -> list[str]:
    classes = object_classes()
    paths = []
    for n, (flags, name, depth) in enumerate([(0, "class Everything", 0),
                                              (6, "class Everything", 1), (0, "class Item", 0)]):
        record = object_record(Writer(flags), classes, name, depth)
        paths.append(write_input(bind_file(record, flags), f"root{n}"))
    return paths


ROOT_FILES = _read_roots()
# Unknown classes come only from reads: one with bytes, and the empty one of a class field whose
# class is not defined.
UNKNOWN = [READER.read_raw_file(write_input(bytes(Writer().obj(404, Bits().put(7, 8))), "unknown")),
           READER.read_file(ROOT_FILES[0]).m_missing]
VALUE_CLASSES = {name: getattr(qzclass, name) for name in
                 ["Vector3D", "PointFloat", "PointInt", "PointUInt", "RectFloat", "RectInt",
                  "RectUInt", "Matrix3x3", "SizeInt", "SizeFloat", "SizeUInt", "UUniqueID",
                  "Color"]}
COMPONENT_RANGES = {"f": None, "i": (-2**31, 2**31 - 1), "I": (0, 2**32 - 1), "B": (0, 255)}
COMPONENTS = {"Vector3D": "fff", "PointFloat": "ff", "PointInt": "ii", "PointUInt": "II",
              "RectFloat": "ffff", "RectInt": "iiii", "RectUInt": "IIII", "SizeInt": "ii",
              "SizeFloat": "ff", "SizeUInt": "II", "Color": "BBBB"}


class Script:
    """One input: the choices, and the objects that its steps and hostile code work on."""

    def __init__(self, data: bytes):
        self.fdp = atheris.FuzzedDataProvider(data)
        self.objects = []
        self.nested_exports = 0
        self.findings = []

    # Choices.
    def pick(self, items):
        return items[self.fdp.ConsumeIntInRange(0, len(items) - 1)]

    def chance(self, sixteenths: int) -> bool:
        return self.fdp.ConsumeIntInRange(0, 15) < sixteenths

    def count(self, most: int) -> int:
        return self.fdp.ConsumeIntInRange(0, most)

    # Objects.
    def root(self):
        if self.chance(4):
            obj = READER.read_file(self.pick(ROOT_FILES))
        else:
            obj = TABLE.create_class(self.pick(ROOT_CLASSES))
        self.objects.append(obj)
        return obj

    def dynamic(self, class_name: str | None = None):
        if self.objects and self.chance(6):
            return self.pick(self.objects)  # perhaps an object that holds this one: a cycle
        obj = TABLE.create_class(class_name or self.pick(ROOT_CLASSES))
        self.objects.append(obj)
        return obj

    # Values.
    def integer(self, low=None, high=None):
        choice = self.count(5)
        if choice == 0 and low is not None:
            v = self.fdp.ConsumeIntInRange(low, high)
        elif choice == 1 and low is not None:
            v = self.pick([low, high]) + self.fdp.ConsumeIntInRange(-1, 1)
        elif choice == 2:
            v = self.pick(EDGE_INTS) + self.fdp.ConsumeIntInRange(-1, 1)
        elif choice == 3:
            v = self.fdp.ConsumeInt(self.fdp.ConsumeIntInRange(1, 12))
        else:
            v = self.fdp.ConsumeIntInRange(-300, 300)
        return Int(v) if self.chance(2) else v

    def floating(self):
        v = self.pick(EDGE_FLOATS) if self.chance(8) else self.fdp.ConsumeFloat()
        return Float(v) if self.chance(2) else v

    def text(self):
        n = self.count(12)
        v = self.fdp.ConsumeUnicode(n) if self.chance(6) else self.fdp.ConsumeUnicodeNoSurrogates(n)
        return Str(v) if self.chance(2) else v

    def value_object(self, name: str):
        if name == "UUniqueID":
            args = (self.fdp.ConsumeBytes(16) if self.chance(14) else self.value(MAX_DEPTH),)
        elif name == "Matrix3x3":
            args = ([[self.floating() for _ in range(3)] for _ in range(3)],)
        else:
            args = tuple(self.floating() if kind == "f" else self.integer(*COMPONENT_RANGES[kind])
                         for kind in COMPONENTS[name])
        made = outcome(lambda: VALUE_CLASSES[name](*args), EXPORT_ERRORS)
        return None if isinstance(made, BaseException) else made

    def sequence(self, make, depth: int):
        items = [make() for _ in range(self.count(MAX_ITEMS))]
        shape = self.count(7)
        if shape == 0:
            return tuple(items)
        if shape == 1:
            return List(items)
        if shape == 2 and depth < MAX_DEPTH:
            return Hostile(self, depth, items)
        return items

    def value(self, depth: int = 0):
        """Any value at all."""
        choice = self.count(17)
        if choice == 0:
            return None
        if choice == 1:
            return self.fdp.ConsumeBool()
        if choice == 2:
            return self.integer()
        if choice == 3:
            return self.floating()
        if choice == 4:
            return self.text()
        if choice == 5:
            data = self.fdp.ConsumeBytes(self.count(16))
            return self.pick([bytes, bytearray, memoryview])(data)
        if choice == 6 and depth < MAX_DEPTH:
            return self.sequence(lambda: self.value(depth + 1), depth)
        if choice == 7:
            return range(self.fdp.ConsumeIntInRange(-3, 300), self.fdp.ConsumeIntInRange(-3, 300))
        if choice == 8:
            return Dict() if self.chance(8) else {1: 2}
        if choice == 9:
            return self.value_object(self.pick(list(VALUE_CLASSES)))
        if choice == 10:
            return self.pick(UNKNOWN)
        if choice == 11:
            return self.dynamic()
        if choice == 12:
            return qzclass.FieldFlags(self.fdp.ConsumeIntInRange(0, 2**32 - 1))
        if choice == 13:
            return OddType()
        if depth < MAX_DEPTH:
            return Hostile(self, depth)
        return 0

    def fitting(self, type_text: str, flags: int):
        """A value of the kind that a field of this type holds, mostly."""
        if self.chance(1):
            return self.value()
        if flags & 0x300000:  # an enum or bit-flags field: a number or an option name
            return self.integer() if self.chance(8) else self.pick(OPTION_NAMES)
        kind = ITEMS.get(type_text, (None,))[0]
        kind = kind[0] if isinstance(kind, tuple) else kind
        if kind in INT_RANGES:
            return self.integer(*INT_RANGES[kind])
        if kind in ("F32", "F64"):
            return self.floating()
        if kind == "Bool":
            return self.fdp.ConsumeBool() if self.chance(14) else self.integer(0, 1)
        if kind == "String":
            return self.text() if self.chance(10) else self.fdp.ConsumeBytes(self.count(12))
        if kind == "WString":
            return self.text()
        if kind in VALUE_CLASSES:
            return self.value_object(kind)
        if type_text.startswith("class "):
            target = type_text.removeprefix("class SharedPointer<").rstrip(">*")
            choice = self.count(5)
            if choice == 0:
                return None
            if choice == 1:
                return self.pick(UNKNOWN)
            return self.dynamic(target if target in CLASSES else None)
        return self.value()

    # Steps.
    def step(self) -> None:
        obj = self.pick(self.objects)
        fields = CLASSES[obj.class_name()]
        name, type_text, is_list, flags = self.pick(fields)
        if self.chance(1):
            name = self.pick(SPECIAL_NAMES)
        choice = self.count(10)
        try:
            if choice <= 5:
                value = (self.sequence(lambda: self.fitting(type_text, flags), 0) if is_list
                         else self.fitting(type_text, flags))
                setattr(obj, name, value)
            elif choice == 6:
                setattr(obj, name, self.value())
            elif choice == 7:
                delattr(obj, name)
            elif choice == 8:
                # Another dictionary: the same entries in another order, or fewer of them.
                items = list(obj.__dict__.items())
                kept = [items[i] for i in sorted(range(len(items)),
                                                 key=lambda i: self.fdp.ConsumeIntInRange(0, 255))]
                obj.__dict__ = (Dict if self.chance(4) else dict)(kept[:self.count(len(kept))]
                                                                  if self.chance(4) else kept)
            elif choice == 9:
                setattr(self.pick(self.objects), name, obj)
            else:
                # A key that a lookup of the name meets, and compares with running code.
                obj.__dict__[Hostile(self, MAX_DEPTH, key=name)] = self.value()
        except (AttributeError, TypeError, Planted, PlantedStop):
            # Python itself refused (an attribute that is not there, a dict that is none), or
            # hostile code that an assignment ran, comparing keys, raised.
            pass

    def export(self, obj) -> None:
        # Looked up within the call: the method's name may meet a hostile key.
        text = outcome(lambda: obj.to_json(), EXPORT_ERRORS)
        if isinstance(text, str):
            parse_json(text)
        text = outcome(lambda: obj.to_xml(), EXPORT_ERRORS)
        if isinstance(text, str):
            parse_xml(text)

    def run(self) -> None:
        root = self.root()
        for _ in range(self.fdp.ConsumeIntInRange(1, 8)):
            self.step()
        self.export(root)
        base = outcome(lambda: root.into_base(), (AttributeError,))
        if isinstance(base, DYNAMIC):
            self.export(base)
        if self.findings:
            raise self.findings[0]


class PlantedIndexError(Planted, IndexError):
    pass


# Exceptions of the kinds that conversions raise themselves, raised by hostile code.
PLANTED_KINDS = [type(f"Planted{kind.__name__}", (Planted, kind), {})
                 for kind in (TypeError, ValueError, OverflowError, AttributeError)]


class OddMeta(type):
    def __str__(cls):
        raise Planted("str of a type")

    __repr__ = __str__

    def __hash__(self):
        return hash(self.key) if self.key is not None else id(self)

    def __eq__(self, other):
        if self.key is None:
            return self is other
        self.act(3)
        return self.equal


class OddType(metaclass=OddMeta):
    """An object whose type has no text: warnings about it must still be written."""


class Hostile:
    """A value whose conversions run Python code: as an int, a float, a sequence or a text, it
    answers, raises, or first acts on the objects of the script."""

    acting_now = 0  # the values whose code is running, one within another

    def __init__(self, script: Script, depth: int, items=None, key=None):
        self.script = script
        self.items = items if items is not None else [script.value(depth + 1)
                                                      for _ in range(script.count(3))]
        self.length = len(self.items) + (script.fdp.ConsumeIntInRange(-2, 2) if script.chance(3) else 0)
        self.number = int(script.integer())
        self.real = float(script.floating())
        self.name = script.text()
        self.actions = [script.count(13) for _ in range(4)]
        self.target = script.pick(script.objects)
        self.field = script.pick(CLASSES[self.target.class_name()])[0]
        self.key, self.equal = key, script.fdp.ConsumeBool()
        self.acting = False
        self.compared_in = None  # the outermost call in which a comparison of this key acted
        self.compared_outside = False

    def act(self, which: int):
        if self.acting:
            return  # an action that meets this value again: a key that it looks up, say
        self.acting = True
        Hostile.acting_now += 1
        try:
            self.act_now(self.actions[which])
        finally:
            self.acting = False
            Hostile.acting_now -= 1

    def act_now(self, action: int):
        s = self.script
        if action == 1:
            raise Planted("hostile")
        if action == 2:
            Stops.plant()
        if action == 3:
            raise s.pick(PLANTED_KINDS)("hostile")
        if action == 4:
            self.target.__dict__.pop(self.field, None)
        if action == 5:
            setattr(self.target, self.field, self.number)
        if action == 6 and (self.key is None or (Calls.depth and Hostile.acting_now == 1)):
            # A key does so only when the module searches: the interpreter's own assignment and
            # deletion free a dictionary that they are still searching when a key's comparison
            # replaces it.
            self.target.__dict__ = {}
        if action == 7:
            for value in self.target.__dict__.values():
                if isinstance(value, list):
                    value.clear()
        if action == 8:
            self.items.clear()
        if action in (9, 10) and s.nested_exports == 0:
            s.nested_exports += 1
            try:
                s.export(self.target)
            except Finding as finding:
                s.findings.append(finding)
            finally:
                s.nested_exports -= 1
        if action == 11:
            gc.collect()

    def __index__(self):
        self.act(0)
        return self.number

    def __float__(self):
        self.act(1)
        return self.real

    def __len__(self):
        self.act(2)
        return self.length

    def __getitem__(self, i):
        if not 0 <= i < len(self.items):
            raise PlantedIndexError(i)  # a length that lies, or items cleared by an action
        return self.items[i]

    def __str__(self):
        self.act(3)
        return self.name

    __repr__ = __str__

    def __hash__(self):
        return hash(self.key) if self.key is not None else id(self)

    def __eq__(self, other):
        if self.key is None:
            return self is other
        if not self.acting and self.first_comparison():
            self.act(3)
        return self.equal

    def first_comparison(self) -> bool:
        # A dictionary starts its search again whenever a comparison changes it: a key that
        # changed it at every comparison would keep the search going for ever, the interpreter's
        # own as much as one that the module asked for. A key acts at its first comparison in
        # each outermost call into the module, and at its first outside them all.
        if Calls.depth:
            first, self.compared_in = self.compared_in != Calls.outermost, Calls.outermost
        else:
            first, self.compared_outside = not self.compared_outside, True
        return first


def one_input(data: bytes) -> None:
    Script(data).run()


if __name__ == "__main__":
    atheris.Setup(sys.argv, one_input)
    atheris.Fuzz()
