"""What both exports share: the values that stop them and the walk over nested objects."""

import json
import logging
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


class Longer(list):
    """A list that says it holds more items than it does."""

    def __len__(self):
        return super().__len__() + 5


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


@pytest.mark.parametrize("export, count", EXPORTS)
def test_an_export_started_within_another_of_the_same_classes(tables, export, count):
    """The inner export meets the classes the outer one is writing, at another depth."""
    table = tables(cls("R", field("items", "Class", class_id("X"), container=LIST)),
                   cls("X", field("a", "U32"), field("v", "Vector3D"), field("b", "U32")))
    inner = table.create_class("R")
    inner.items = [table.create_class("X")]
    expected_inner = export(inner)
    texts = []
    outer = table.create_class("R")
    outer.items = [table.create_class("X"), table.create_class("X")]
    outer.items[0].a = Hook(lambda: texts.append(export(inner)))
    first = export(outer)
    outer.items[0].a = 1
    assert first == export(outer) and texts == [expected_inner] and export(inner) == expected_inner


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


class InterruptingLength:
    """A sequence whose length interrupts."""

    __len__ = Interrupt.now

    def __getitem__(self, i):
        return [1][i]


class Key:
    """A key that meets the name "f" in a lookup, and interrupts the comparison."""

    def __hash__(self):
        return hash("f")

    __eq__ = Interrupt.now


# Values whose code an export runs only to try them: each with the exports that run it. The XML
# export does not try a String list that is no list.
INTERRUPTS = [
    # As the dictionary: a failed lookup of a String field's attribute.
    pytest.param("String", STATIC, {Key(): 1}, "json xml", id="string-lookup"),
    pytest.param("String", LIST, InterruptingLength(), "json", id="strings-length"),
]


@pytest.mark.parametrize("export", ["json", "xml"])
@pytest.mark.parametrize("type, container, value, runs", INTERRUPTS)
def test_an_interrupt_raised_by_a_value_that_is_tried_ends_the_export(tables, records, export,
                                                                      type, container, value,
                                                                      runs):
    obj = tables.object(field("f", type, container=container))
    if isinstance(value, dict):
        obj.__dict__ = value
    else:
        obj.f = value
    Interrupt.raised = 0
    if export in runs.split():
        with pytest.raises(KeyboardInterrupt):
            getattr(obj, "to_" + export)()
        assert Interrupt.raised == 1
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
            # Only the lookup of "b" acts: with some hash seeds a lookup of "a" meets this key
            # too, and would replace the dictionary before "a" is read.
            if other != "b" or searched:
                return False
            before = weakref.ref(obj.__dict__)
            obj.__dict__ = {"a": 1, "b": 2}
            searched.append(before() is not None)
            return False

    # A subclass, so that no free list keeps it: it is freed for real once nothing holds it.
    obj.__dict__ = Dict({"a": 7, Key(): 0})
    text = getattr(obj, "to_" + export)()
    assert ("7" in text and "2" in text and "1" not in text), text
    assert searched == [True]  # held while it is searched


@pytest.mark.parametrize("export, count", EXPORTS)
@pytest.mark.parametrize("type, items", [("U32", [1, 2]), ("Bool", [True])])
def test_a_list_that_says_it_holds_more_than_it_does(tables, export, count, type, items):
    def exported(value):
        return export(tables.object(field("f", type, container=LIST), values={"f": value}))

    assert exported(Longer(items)) == exported(list(items))


def test_a_text_of_many_pieces_is_whole(tables):
    # Some megabytes of text, with characters of several bytes at every offset of the pieces.
    texts = ["\u00e9" * (i % 7) + "\u4e2d" * (i % 3) + str(i) for i in range(60_000)]
    inner = tables.object(field("w", "WString", container=LIST), values={"w": texts[:5000]},
                          name="Y")
    obj = tables.object(field("w", "WString", container=LIST),
                        field("c", "Class", class_id("Y"), container=LIST),
                        field("n", "U32", container=LIST),
                        values={"w": texts, "c": [inner] * 20, "n": list(range(100_000))},
                        records=[cls("Y", field("w", "WString", container=LIST))])
    y = {"__class__": "Y", "w": texts[:5000]}
    tree = {"__class__": "X", "w": texts, "c": [y] * 20, "n": list(range(100_000))}
    assert obj.to_json() == json.dumps(tree, indent=2, ensure_ascii=False)
    lines = ["<Objects>", '  <Class Name="X">', *(f"    <w>{t}</w>" for t in texts)]
    for _ in range(20):
        lines += ["    <c>", '      <Class Name="Y">', *(f"        <w>{t}</w>" for t in texts[:5000]),
                  "      </Class>", "    </c>"]
    lines += [*(f"    <n>{i}</n>" for i in range(100_000)), "  </Class>", "</Objects>"]
    assert obj.to_xml() == "\n".join(lines)


class Raises:
    """Raises `error` from whichever of its hooks an export calls."""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error

    def __float__(self):
        raise self.error

    def __str__(self):
        raise self.error

    def __len__(self):
        raise self.error

    def __getitem__(self, i):
        raise self.error


class RaisingType(type):
    def __str__(cls):
        raise cls.error


# A value each export converts or describes, whose Python code raises: an `__index__` tried as
# an integer, `__len__` and `__getitem__` tried as a byte list, `__str__` of a warning's value or
# of its type. Ordinary exceptions there are refusals that the export passes over.
def raising_values(error):
    typed = RaisingType("Typed", (), {"error": error})()
    return [("Enum", STATIC, Raises(error)), ("BitFlags", LIST, [1, Raises(error)]),
            ("String", STATIC, Raises(error)), ("String", STATIC, [1, Raises(error)]),
            ("String", LIST, ["a", [Raises(error)]]), ("String", VECTOR, [b"a", Raises(error)]),
            ("Class", STATIC, Raises(error)), ("Class", LIST, [typed]), ("Enum", STATIC, typed),
            ("U32", STATIC, Raises(error)), ("F64", STATIC, Raises(error))]


@pytest.mark.parametrize("export, count", EXPORTS)
@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_exceptions_that_are_no_exception_end_the_export(tables, export, count, error):
    for type, container, value in raising_values(error("raised by the value")):
        obj = tables.object(field("f", type, container=container), values={"f": value})
        with pytest.raises(error, match="^raised by the value$"):
            export(obj)
    # An ordinary exception of the same hooks is a refusal or stops the export as it always did.
    for type, container, value in raising_values(ValueError("refused")):
        obj = tables.object(field("f", type, container=container), values={"f": value})
        try:
            export(obj)
        except ValueError as e:
            assert type in ("U32", "F64") and str(e) == "refused"


@pytest.mark.parametrize("export, count", EXPORTS)
def test_a_log_handler_that_raises_ends_the_export_at_once(tables, export, count):
    called = []
    obj = tables.object(field("s", "String"), field("n", "U32"),
                        values={"s": 5, "n": Hook(lambda: called.append(1))})

    class Interrupting(logging.Handler):
        def emit(self, record):
            raise KeyboardInterrupt("from the handler")

    logger = logging.getLogger("qzclass.json")
    handler = Interrupting()
    logger.addHandler(handler)
    try:
        with pytest.raises(KeyboardInterrupt, match="^from the handler$"):
            export(obj)
    finally:
        logger.removeHandler(handler)
    assert called == []  # the field after the warning was not read
    obj.s = "now a text"
    assert "now a text" in export(obj) and called == [1]
