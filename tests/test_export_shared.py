"""What both exports share: the values that stop them and the walk over nested objects."""

import json
import weakref
import xml.etree.ElementTree as ET

import pytest

import qzclass
from conftest import on_small_stack
from export_helpers import (LIST, MISSING, POINTER, STATIC, VECTOR, Int, cls, class_id, field,
                            tables)  # noqa: F401

# Each export with the number of objects its text shows.
EXPORTS = [
    pytest.param(lambda obj: obj.to_json(), lambda text: text.count('"__class__"'), id="json"),
    pytest.param(lambda obj: obj.to_xml(), lambda text: text.count("<Class"), id="xml"),
]


STOPS = [
    ("I32", STATIC, "1", TypeError), ("I32", STATIC, 1.0, TypeError),
    ("U8", STATIC, 256, OverflowError), ("U8", STATIC, -1, OverflowError),
    ("I8", STATIC, 128, OverflowError), ("U16", STATIC, 65536, OverflowError),
    ("U64", STATIC, 2**64, OverflowError), ("U64", STATIC, -1, OverflowError),
    ("I64", STATIC, 2**63, OverflowError), ("Gid", STATIC, -1, OverflowError),
    ("BitInt", STATIC, 2**64, OverflowError),
    ("Bool", STATIC, 1, TypeError), ("Bool", STATIC, None, TypeError),
    ("F32", STATIC, "1", TypeError), ("F64", STATIC, 10**400, OverflowError),
    ("WString", STATIC, 5, TypeError), ("WString", STATIC, b"a", TypeError),
    ("WString", STATIC, "\ud800", UnicodeEncodeError),
    ("Vector3D", STATIC, (1, 2, 3), TypeError),
    ("Color", STATIC, qzclass.Vector3D(1, 2, 3), TypeError),
    ("U8", LIST, "ab", TypeError), ("U8", LIST, 5, TypeError), ("U8", LIST, {1: 2}, TypeError),
    ("U32", LIST, [1, "x"], TypeError), ("U8", VECTOR, [1, 300], OverflowError),
    ("Bool", LIST, [True, 0], TypeError), ("WString", LIST, "ab", TypeError),
    ("SizeInt", LIST, [qzclass.PointInt(1, 2)], TypeError),
    ("Enum", LIST, (1, 2), TypeError), ("BitFlags", LIST, "A", TypeError),
    ("Class", LIST, None, TypeError), ("Class", VECTOR, (), TypeError),
    ("I32", STATIC, MISSING, AttributeError), ("Enum", STATIC, MISSING, AttributeError),
    ("BitFlags", LIST, MISSING, AttributeError), ("Class", STATIC, MISSING, AttributeError),
    ("Class", LIST, MISSING, AttributeError),
]


@pytest.mark.parametrize("export, count", EXPORTS)
@pytest.mark.parametrize("type, container, value, error", STOPS, ids=lambda v: repr(v)[:30])
def test_values_that_stop_the_export(tables, export, count, type, container, value, error):
    obj = tables.object(field("a", "U8"), field("f", type, container=container), values={"f": value})
    with pytest.raises(error):
        export(obj)


def interpreter_text(value, signed):
    """What the interpreter says when `value` does not fit 64 bits of that signedness."""
    with pytest.raises(OverflowError) as info:
        value.to_bytes(8, "little", signed=signed)
    return str(info.value)


OUT_OF_RANGE = "out of range integral type conversion attempted"
# Each integer type just past both ends of its range: the interpreter's text beyond 64 bits
# (and for a negative unsigned value), the module's own within them.
INTEGER_BOUNDS = [
    ("U8", 256, OUT_OF_RANGE), ("U8", -1, interpreter_text(-1, False)),
    ("I8", 128, OUT_OF_RANGE), ("I8", -129, OUT_OF_RANGE),
    ("U16", 65536, OUT_OF_RANGE), ("I16", -32769, OUT_OF_RANGE), ("I16", 32768, OUT_OF_RANGE),
    ("U32", 2**32, OUT_OF_RANGE), ("U32", 2**63, OUT_OF_RANGE), ("U32", -2**70, interpreter_text(-2**70, False)),
    ("I32", 2**31, OUT_OF_RANGE), ("I32", -2**31 - 1, OUT_OF_RANGE), ("I32", 2**63, interpreter_text(2**63, True)),
    ("U64", 2**64, interpreter_text(2**64, False)), ("U64", -1, interpreter_text(-1, False)),
    ("I64", 2**63, interpreter_text(2**63, True)), ("I64", -2**63 - 1, interpreter_text(-2**63 - 1, True)),
    ("Gid", 2**64, interpreter_text(2**64, False)),
]


@pytest.mark.parametrize("export, count", EXPORTS)
@pytest.mark.parametrize("type, value, text", INTEGER_BOUNDS)
@pytest.mark.parametrize("wrap", [int, Int], ids=["int", "subclass"])
def test_integers_beyond_their_type(tables, export, count, type, value, text, wrap):
    obj = tables.object(field("f", type), values={"f": wrap(value)})
    with pytest.raises(OverflowError) as info:
        export(obj)
    assert str(info.value) == text


@pytest.fixture
def table(tables):
    return tables(cls("X", field("c", "Class", class_id("X"), storage=POINTER),
                      field("l", "Class", class_id("X"), container=LIST), field("v", "U8")))


def chain(table, depth):
    """`depth` objects, each holding the next in its field `c`."""
    root = obj = table.create_class("X")
    for _ in range(depth - 1):
        obj.c = table.create_class("X")
        obj = obj.c
    return root


def test_an_object_at_several_places_is_written_at_each(table):
    obj, shared = table.create_class("X"), table.create_class("X")
    shared.v = 9
    obj.c, obj.l = shared, [shared, shared]
    inner = {"__class__": "X", "c": None, "l": [], "v": 9}
    assert json.loads(obj.to_json()) == {"__class__": "X", "c": inner, "l": [inner, inner], "v": 0}
    root = ET.fromstring(obj.to_xml())[0]
    assert [(e.tag, e[0].find("v").text) for e in root if e.tag != "v"] == [("c", "9")] + [("l", "9")] * 2


@pytest.mark.parametrize("export, count", EXPORTS)
def test_objects_that_contain_themselves(table, export, count):
    obj, other = table.create_class("X"), table.create_class("X")
    for contain in [lambda: setattr(obj, "c", obj), lambda: setattr(obj, "l", [other, obj]),
                    lambda: (setattr(obj, "c", other), setattr(other, "l", [obj]))]:
        obj.c, obj.l, other.c, other.l = None, [], None, []
        contain()
        with pytest.raises(ValueError, match="^an object of class X contains itself$"):
            export(obj)


@pytest.mark.parametrize("export, count", EXPORTS)
def test_the_nesting_bound(table, export, count):
    assert count(export(chain(table, 128))) == 128
    with pytest.raises(ValueError, match="^objects are nested deeper than 128 levels$"):
        export(chain(table, 129))


@pytest.mark.parametrize("export, count", EXPORTS)
@pytest.mark.parametrize("repeated", [False, True], ids=["written-as-made", "built-first"])
def test_the_nesting_bound_on_a_thread_with_a_small_stack(tables, export, count, repeated):
    # A repeated field name makes the JSON of each object a tree before it is text.
    table = tables(cls("X", field("c", "Class", class_id("X"), storage=POINTER),
                       *[field("v", "U8")] * (2 if repeated else 1)))
    obj = chain(table, 128)
    outcome = []
    on_small_stack(lambda: outcome.append(count(export(obj))))
    assert outcome == [128]


class Hook:
    """An int whose conversion runs `action` first."""

    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 1


@pytest.mark.parametrize("export, count", EXPORTS)
def test_attributes_changed_while_the_export_runs(tables, export, count):
    obj = tables.object(field("a", "U32"), field("b", "U32"), field("c", "U32"))

    def replace_dictionary():
        obj.__dict__ = {"c": 6, "b": 5, "a": 0}

    obj.a, obj.b = Hook(replace_dictionary), 2
    text = export(obj)
    assert ("5" in text and "6" in text and "2" not in text), text
    obj.a = Hook(lambda: delattr(obj, "b"))
    with pytest.raises(AttributeError):
        export(obj)


@pytest.mark.parametrize("export, count", EXPORTS)
def test_an_export_started_by_python_code_of_another(tables, export, count):
    inner = tables.object(field("v", "U32"), values={"v": 7}, name="Y")
    texts = []
    obj = tables.object(field("a", "U32"), field("b", "U32"),
                        values={"a": Hook(lambda: texts.append(export(inner))), "b": 2})
    first = export(obj)
    obj.a = 1
    assert first == export(obj) and texts == [export(inner)]


@pytest.mark.parametrize("items_of", [
    pytest.param(lambda obj: json.loads(obj.to_json())["f"], id="json"),
    pytest.param(lambda obj: [int(e.text) for e in ET.fromstring(obj.to_xml()).iter("f")],
                 id="xml"),
])
@pytest.mark.parametrize("change, items", [(list.clear, [1]), (lambda items: items.append(3), [1, 2])],
                         ids=["shortened", "lengthened"])
def test_a_list_changed_by_the_conversion_of_its_own_item(tables, items_of, change, items):
    obj = tables.object(field("f", "U32", container=LIST))
    obj.f = [Hook(lambda: change(obj.f)), 2]
    assert items_of(obj) == items


class Interrupt:
    """Counts the KeyboardInterrupts that the values below raise."""

    raised = 0

    @classmethod
    def now(cls, *args):
        cls.raised += 1
        raise KeyboardInterrupt


class InterruptingType(type):
    __str__ = Interrupt.now


def interrupting(hook):
    """A value whose hook `hook` raises KeyboardInterrupt: with "len" or "getitem" a sequence
    (of the one item 1), with "str" a value that converts to nothing, with "type" one whose
    type has no text."""
    if hook == "type":
        return InterruptingType("Untypable", (), {})()
    hooks = {} if hook == "str" else {"__len__": lambda self: 1,
                                      "__getitem__": lambda self, i: [1][i]}
    hooks[f"__{hook}__"] = Interrupt.now
    return type("Interrupting", (), hooks)()


class Key:
    """A key that meets the name "f" in a lookup, and interrupts the comparison."""

    def __hash__(self):
        return hash("f")

    __eq__ = Interrupt.now


# Values whose code the exports run only to try them, or to write a warning about them; each
# with the exports that run it.
INTERRUPTS = [
    pytest.param("String", STATIC, lambda: interrupting("len"), "json xml", id="string-length"),
    pytest.param("String", STATIC, lambda: interrupting("getitem"), "json xml", id="string-item"),
    pytest.param("String", STATIC, lambda: [Hook(Interrupt.now)], "json xml", id="string-byte"),
    # As the dictionary: a lookup of the attribute that fails.
    pytest.param("String", STATIC, lambda: {Key(): 1}, "json xml", id="string-lookup"),
    pytest.param("String", LIST, lambda: interrupting("len"), "json", id="strings-length"),
    pytest.param("String", LIST, lambda: [[Hook(Interrupt.now)]], "json xml", id="strings-byte"),
    pytest.param("Enum", STATIC, lambda: interrupting("str"), "json xml", id="enum-str"),
    pytest.param("Enum", STATIC, lambda: interrupting("type"), "json xml", id="enum-type-str"),
    pytest.param("BitFlags", LIST, lambda: [interrupting("type")], "json xml",
                 id="flags-type-str"),
    pytest.param("Class", STATIC, lambda: interrupting("str"), "json xml", id="class-str"),
    # A value that fails the export.
    pytest.param("U8", LIST, lambda: interrupting("len"), "json xml", id="integers-length"),
]


@pytest.mark.parametrize("export", ["json", "xml"])
@pytest.mark.parametrize("type, container, make, runs", INTERRUPTS)
def test_an_interrupt_raised_by_a_value_ends_the_export(tables, records, export, type,
                                                         container, make, runs):
    obj = tables.object(field("f", type, container=container))
    value = make()
    if isinstance(value, dict) and value:
        obj.__dict__ = value
    else:
        obj.f = value
    Interrupt.raised = 0
    if export in runs.split():
        with pytest.raises(KeyboardInterrupt):
            getattr(obj, "to_" + export)()
        assert Interrupt.raised >= 1
    else:
        getattr(obj, "to_" + export)()
        assert Interrupt.raised == 0


class Dict(dict):
    pass


@pytest.mark.parametrize("export", ["json", "xml"])
def test_a_lookup_that_replaces_the_dictionary_it_searches(tables, export):
    obj = tables.object(field("a", "U32"), field("b", "U32"))
    searched = []

    class Key:
        """Meets the name "b" in a lookup; compared, it gives the object another dictionary."""

        def __hash__(self):
            return hash("b")

        def __eq__(self, other):
            before = weakref.ref(obj.__dict__)
            obj.__dict__ = {"a": 1, "b": 2}
            searched.append(before() is not None)
            return False

    # A subclass, so that no free list keeps it: it is freed for real once nothing holds it.
    obj.__dict__ = Dict({"a": 7, Key(): 0})
    text = getattr(obj, "to_" + export)()
    assert ("7" in text and "2" in text and "1" not in text), text
    assert searched == [True]  # held while it is searched
