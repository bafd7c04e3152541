import gc
import logging
import struct
import sys
import uuid

import pytest
import qzclass

from cdb_writer import BitFlags, Class, Enum, Field, string_default, u32, wstring_default
from conftest import on_small_stack

h = qzclass.orv_hash_string
WARNINGS = "qzclass.python_wrappers"


def create(table_of, *fields, extra=()):
    """An object of class "A" with the given fields, made with its defaults."""
    return table_of(Class(h("A"), "A", fields=list(fields)), *extra).create_class("A")


def value_repr(name, *args):
    return repr(getattr(qzclass, name)(*args))


# (type, params, encoded default or None, expected value)
SCALAR_CASES = [
    ("U8", (), b"\x80", 128),
    ("U8", (), None, 0),
    ("I8", (), b"\x80", -128),
    ("I8", (), b"\xff", -1),
    ("U16", (), struct.pack("<H", 0xFFFF), 0xFFFF),
    ("I16", (), struct.pack("<h", -2), -2),
    ("U32", (), u32(0xFFFFFFFF), 0xFFFFFFFF),
    ("I32", (), struct.pack("<i", -5), -5),
    ("I32", (), None, 0),
    ("U64", (), struct.pack("<Q", 2**64 - 1), 2**64 - 1),
    ("I64", (), struct.pack("<q", -2**63), -2**63),
    ("Gid", (), struct.pack("<Q", 2**63 + 1), 2**63 + 1),
    ("Gid", (), None, 0),
    ("BitInt", (24,), struct.pack("<Q", 2**40), 2**40),
    ("F32", (), struct.pack("<f", 0.1), 0.10000000149011612),
    ("F32", (), None, 0.0),
    ("F64", (), struct.pack("<d", 0.1), 0.1),
    ("Bool", (), b"\x01", True),
    ("Bool", (), None, False),
    ("String", (), string_default("hi"), "hi"),
    ("String", (), None, ""),
    ("WString", (), wstring_default("h\u00e9\U0001F600"), "h\u00e9\U0001F600"),
    ("WString", (), None, ""),
    ("SerializeMap", (1, 2), None, {}),
    ("SerializePair", (1, 2), None, None),
    ("TessikNameIndices", (), None, []),
    ("Unknown", (), None, None),
]


@pytest.mark.parametrize("type_name, params, default, expected", SCALAR_CASES)
def test_scalar_defaults(table_of, type_name, params, default, expected):
    obj = create(table_of, Field("f", type_name, params, default=default))
    assert obj.__dict__ == {"f": expected}
    assert type(obj.f) is type(expected)


VALUE_CASES = [
    ("Vector3D", "<3f", (1, 2, 3)),
    ("PointFloat", "<2f", (1.5, -2)),
    ("SizeFloat", "<2f", (3, 4)),
    ("RectFloat", "<4f", (1, 2, 3, 4.25)),
    ("PointInt", "<2i", (-1, 2)),
    ("SizeInt", "<2i", (3, -4)),
    ("RectInt", "<4i", (-1, 2, -3, 4)),
    ("PointUInt", "<2I", (2**32 - 1, 2)),
    ("SizeUInt", "<2I", (3, 4)),
    ("RectUInt", "<4I", (1, 2, 3, 2**32 - 1)),
    ("Color", "<4B", (1, 2, 3, 255)),
    ("Matrix3x3", "<9f", tuple(range(9))),
]


def constructor_args(type_name, components):
    if type_name == "Matrix3x3":
        return ([components[i:i + 3] for i in (0, 3, 6)],)
    return components


@pytest.mark.parametrize("type_name, layout, components", VALUE_CASES)
def test_value_struct_defaults(table_of, type_name, layout, components):
    default = struct.pack(layout, *components)
    obj = create(table_of, Field("given", type_name, default=default), Field("zero", type_name))
    assert type(obj.given) is type(obj.zero) is getattr(qzclass, type_name)
    assert repr(obj.given) == value_repr(type_name, *constructor_args(type_name, components))
    zeros = constructor_args(type_name, (0,) * len(components))
    assert repr(obj.zero) == value_repr(type_name, *zeros)


def test_uunique_id_default_keeps_its_byte_order(table_of):
    obj = create(table_of, Field("given", "UUniqueID", default=bytes(range(16))),
                 Field("zero", "UUniqueID"))
    assert str(obj.given) == f"UUniqueID {{ inner: {uuid.UUID(bytes=bytes(range(16)))} }}"
    assert str(obj.zero) == f"UUniqueID {{ inner: {uuid.UUID(int=0)} }}"


def test_values_are_fresh_for_every_field_and_object(table_of):
    fields = [Field(n, t, default=d) for n, t, d in [
        ("l1", "U32", u32(7)), ("l2", "U32", None), ("m", "SerializeMap", None),
        ("t", "TessikNameIndices", None), ("v1", "Vector3D", None), ("v2", "Vector3D", None)]]
    fields[0].container, fields[1].container = 2, 1  # List with a default, Vector without
    fields[3].params = ()
    fields[2].params = (1, 2)
    table = table_of(Class(h("A"), "A", fields=fields))
    a, b = table.create_class("A"), table.create_class("A")
    assert a.l1 == a.l2 == [] and a.m == {} and a.t == []
    values = [getattr(o, n) for o in (a, b) for n in ("l1", "l2", "m", "t", "v1", "v2")]
    assert len({id(v) for v in values}) == len(values)
    assert a is not b and a.__dict__ is not b.__dict__


def test_each_creation_starts_from_the_defaults(table_of):
    # What one object's caller changes, in its values or its dictionary, no later object sees.
    table = table_of(
        Class(h("A"), "A", fields=[Field("n", "U8", default=b"\x07"),
                                   Field("s", "String", default=string_default("text")),
                                   Field("v", "Vector3D"), Field("l", "U32", container=2),
                                   Field("b", "Class", (h("B"),))]),
        Class(h("B"), "B", fields=[Field("m", "I32", default=struct.pack("<i", -3))]))
    first = table.create_class("A")
    snapshot = repr(first)
    first.n, first.v.x, first.b.m = 8, 5.0, 4
    first.l.append(1)
    del first.s
    first.__dict__["extra"] = 1
    assert repr(table.create_class("A")) == snapshot
    first.b.__dict__.clear()
    first.__dict__.clear()
    again = table.create_class("A")
    assert repr(again) == snapshot and again.b.__dict__ == {"m": -3}


def test_every_creation_writes_its_warnings_and_meets_its_errors(table_of, records):
    table = table_of(Class(h("A"), "A", fields=[
        Field("gone", "Class", (12345,)), Field("s", "String", default=string_default(b"\xff")),
        Field("n", "U8")]))
    for _ in range(2):
        with pytest.raises(UnicodeDecodeError):
            table.create_class("A")
    assert records(WARNINGS) == [("WARNING", "Failed to find class with 12345")] * 2


def created_while_handled(table, name, handler):
    """Creates an object of class `name` with `handler` on the warnings' logger meanwhile."""
    logger = logging.getLogger(WARNINGS)
    logger.addHandler(handler)
    try:
        return table.create_class(name)
    finally:
        logger.removeHandler(handler)


def test_a_log_handler_that_replaces_the_dictionary_being_filled(table_of):
    # The warning of the missing class runs Python code while the object is half made; the
    # values that follow go to the object's dictionary of that moment, and the one it had
    # before is not written to once it is gone (its memory may be another dict's by then).
    table = table_of(Class(h("Swapped"), "Swapped", fields=[
        Field("x", "U8"), Field("gone", "Class", (12345,)), Field("l", "U32", container=1)]))
    kept = []

    class Swapper(logging.Handler):
        def emit(self, record):
            for o in gc.get_objects():
                if type(o).__name__ == "PyQZDynamicClass" and o.class_name() == "Swapped":
                    o.__dict__ = {"swapped": True}
                    kept.append({})

    obj = created_while_handled(table, "Swapped", Swapper())
    assert kept == [{}]
    assert obj.__dict__ == {"swapped": True, "gone": None, "l": []}


def test_a_key_whose_comparison_replaces_the_dictionary_being_written(table_of):
    # Two fields of one name: the attributes are assigned one by one. The handler gives the
    # half-made object a dictionary whose key compares as Python code that replaces it again,
    # in the middle of the next assignment; the dictionary written to stays alive till it ends,
    # so no dictionary made meanwhile is written to.
    table = table_of(Class(h("Compared"), "Compared", fields=[
        Field("x", "U8"), Field("gone", "Class", (12345,)), Field("x", "U8")]))
    kept, made = [], []

    class Key(str):
        def __hash__(self):
            return hash("x")

        def __eq__(self, other):
            made[0].__dict__ = {}
            kept.append({})
            return False

    class Swapper(logging.Handler):
        def emit(self, record):
            made.extend(o for o in gc.get_objects()
                        if type(o).__name__ == "PyQZDynamicClass" and o.class_name() == "Compared")
            made[0].__dict__ = {Key("x"): 1}

    obj = created_while_handled(table, "Compared", Swapper())
    assert kept and not any(kept) and obj.__dict__ == {}


@pytest.mark.parametrize("type_name, container, name, attribute", [
    ("U64", 0, "hp.m_full", "hp"),
    ("Gid", 0, "a.b.m_full", "a"),
    ("U64", 0, ".m_full", ""),
    ("U64", 0, "m_full", "m_full"),
    ("U64", 0, "hpxm_full", "hpxm_full"),
    ("U32", 0, "hp.m_full", "hp.m_full"),
    ("I64", 0, "hp.m_full", "hp.m_full"),
    ("U64", 1, "hp.m_full", "hp.m_full"),
])
def test_full_id_names_are_shortened_for_static_u64_and_gid(table_of, type_name, container,
                                                            name, attribute):
    field = Field(name, type_name, default=struct.pack("<Q", 5), container=container)
    obj = create(table_of, field)
    assert list(obj.__dict__) == [attribute]
    assert obj.__dict__[attribute] == ([] if container else 5)


def test_later_field_of_the_same_attribute_name_wins(table_of):
    obj = create(table_of, Field("x.m_full", "U64", default=struct.pack("<Q", 1)),
                 Field("x", "U8", default=b"\x02"), Field("y", "U8", default=b"\x03"),
                 Field("y", "U8", default=b"\x04"))
    assert obj.__dict__ == {"x": 2, "y": 4}


I32, U32 = 5, 4  # enum kinds of the database


@pytest.mark.parametrize("kind, options, default, expected", [
    (I32, [("One", 1), ("Two", 2)], 2, "Two"),
    (I32, [("Zero", 0)], None, "Zero"),
    (I32, [("Minus", 0xFFFFFFFF)], -1, "Minus"),
    (I32, [("One", 1)], 2, 2),
    (I32, [], 7, 7),
    # A default is an I32 number: it names no option of another kind.
    (U32, [("One", 1), ("Two", 2)], 2, 2),
    # Options that match but whose names do not resolve are passed over.
    (I32, [(None, 2), (999, 2), ("Later", 2)], 2, "Later"),
    (I32, [(None, 2)], 2, 2),
])
def test_enum_defaults(table_of, kind, options, default, expected):
    enum = Enum(h("E"), "E", kind=kind, value=9, options=options)
    field = Field("e", "Enum", (h("E"),), default=None if default is None else u32(default))
    assert create(table_of, field, extra=[enum]).e == expected


def test_enum_of_an_absent_definition_is_zero(table_of):
    obj = create(table_of, Field("e", "Enum", (h("Nope"),), default=u32(3)),
                 Field("b", "BitFlags", (1,), default=u32(3)),
                 extra=[BitFlags(kind=I32, options=[("A", 3)])])
    assert obj.__dict__ == {"e": 0, "b": 0}


def test_bit_flags_are_matched_as_one_number(table_of):
    flags = BitFlags(kind=I32, options=[("A", 1), ("B", 2), ("AB", 3), ("C", 4)])
    obj = create(table_of, Field("one", "BitFlags", (0,), default=u32(1)),
                 Field("both", "BitFlags", (0,), default=u32(3)),
                 Field("mixed", "BitFlags", (0,), default=u32(5)),
                 Field("none", "BitFlags", (0,)), extra=[flags])
    assert obj.__dict__ == {"one": "A", "both": "AB", "mixed": 5, "none": 0}


def test_class_fields_are_created_with_their_defaults(table_of, records):
    table = table_of(
        Class(h("A"), "A", fields=[Field("b", "Class", (h("B"),)),
                                   Field("bs", "Class", (h("B"),), container=1),
                                   Field("gone", "Class", (12345,))]),
        Class(h("B"), "B", fields=[Field("n", "U8", default=b"\x09")]))
    obj = table.create_class("A")
    assert obj.b.class_name() == "B" and obj.b.__dict__ == {"n": 9}
    assert obj.bs == [] and obj.gone is None
    assert records(WARNINGS) == [("WARNING", "Failed to find class with 12345")]


def test_classes_that_contain_themselves_stop_at_the_repeat(table_of):
    table = table_of(
        Class(h("A"), "A", fields=[Field("me", "Class", (h("A"),)),
                                   Field("b", "Class", (h("B"),))]),
        Class(h("B"), "B", fields=[Field("a", "Class", (h("A"),)),
                                   Field("b", "Class", (h("B"),))]))
    a = table.create_class("A")
    assert a.me is None
    assert a.b.a is None and a.b.b is None
    b = table.create_class("B")
    assert b.a.b is None and b.a.me is None and b.b is None


def chain(table_of, length):
    """Classes C0 to C{length-1}, each holding the next as a static field."""
    classes = [Class(h(f"C{i}"), f"C{i}", fields=[Field("n", "Class", (h(f"C{i + 1}"),))])
               for i in range(length - 1)]
    return table_of(*classes, Class(h(f"C{length - 1}"), f"C{length - 1}"))


def depth_of(obj):
    depth = 1
    while hasattr(obj, "n"):
        obj, depth = obj.n, depth + 1
    return depth


def test_nesting_bound_holds_on_a_small_stack(table_of):
    deepest, too_deep = chain(table_of, 128), chain(table_of, 129)
    results = []

    def work():
        try:
            results.append(depth_of(deepest.create_class("C0")))
            too_deep.create_class("C0")
        except RecursionError as e:
            results.append(str(e))

    on_small_stack(work)
    assert results == [128, "objects nest deeper than 128 levels while creating an object with "
                            "its defaults"]


def doubling(table_of, levels, root_extra):
    """Classes D0 to D{levels}, each but the last holding two of the next, and each holding 30
    numbers; D0 holds `root_extra` numbers more. Creating D0 makes
    33 (2^levels - 1) + 31 x 2^levels + root_extra values, each object counting as one."""
    def numbers(count):
        return [Field(f"u{j}", "U32") for j in range(count)]
    classes = [Class(h(f"D{i}"), f"D{i}", fields=[
        Field("a", "Class", (h(f"D{i + 1}"),)), Field("b", "Class", (h(f"D{i + 1}"),)),
        *numbers(30 + (root_extra if i == 0 else 0))]) for i in range(levels)]
    return table_of(*classes, Class(h(f"D{levels}"), f"D{levels}", fields=numbers(30)))


def test_creation_makes_at_most_a_bounded_number_of_values(table_of):
    # 14 levels make 2^20 - 33 values without the root's extra numbers.
    assert doubling(table_of, 14, 33).create_class("D0").a.b.a.b.u29 == 0
    with pytest.raises(MemoryError) as info:
        doubling(table_of, 14, 34).create_class("D0")
    assert str(info.value) == "an object with its defaults would hold more than 1048576 values"
    # A few hundred bytes of definitions that ask for 2^60 objects fail as soon.
    with pytest.raises(MemoryError):
        doubling(table_of, 60, 0).create_class("D0")


@pytest.mark.skipif(sys.version_info >= (3, 12),
                    reason="from 3.12 native recursion has a limit of its own")
def test_creation_counts_against_the_recursion_limit(table_of):
    table = chain(table_of, 100)
    depth, frame = 0, sys._getframe()
    while frame:
        depth, frame = depth + 1, frame.f_back
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(depth + 30)
    try:
        with pytest.raises(RecursionError, match="while creating an object with its defaults"):
            table.create_class("C0")
    finally:
        sys.setrecursionlimit(old)


@pytest.mark.parametrize("mode, hash_of", [(0, qzclass.orv_hash_string),
                                           (1, qzclass.light_hash_string)])
def test_class_names_are_hashed_by_the_mode(table_of, mode, hash_of):
    table = table_of(Class(hash_of("Foo"), "Foo", fields=[Field("x", "U8", default=b"\x01")]),
                     mode=mode)
    by_name, by_id = table.create_class("Foo"), table.create_class_by_id(hash_of("Foo"))
    assert by_name.class_name() == by_id.class_name() == "Foo"
    assert by_name.__dict__ == by_id.__dict__ == {"x": 1}
    assert table.create_class(**{"class": "Foo"}).x == 1


@pytest.mark.parametrize("call, arg, expected", [
    ("create_class", "Nope", h("Nope")),
    ("create_class", "", 0),
    ("create_class_by_id", 2**32 - 1, 2**32 - 1),
    ("create_class_by_id", True, 1),
])
def test_absent_class_gives_none_with_a_warning(table_of, records, call, arg, expected):
    table = table_of(Class(h("A"), "A"))
    assert getattr(table, call)(arg) is None
    assert records(WARNINGS) == [("WARNING", f"Failed to find class with {expected}")]


@pytest.mark.parametrize("call, args, error, text", [
    ("create_class", (), TypeError,
     "DynamicClassTable.create_class() missing 1 required positional argument: 'class'"),
    ("create_class", ("A", "B"), TypeError,
     "DynamicClassTable.create_class() takes 1 positional arguments but 2 were given"),
    ("create_class", (5,), TypeError, "argument 'class': 'int' object cannot be converted to 'str'"),
    ("create_class_by_id", (1.0,), TypeError,
     "argument 'hash': 'float' object cannot be interpreted as an integer"),
    ("create_class_by_id", (-1,), OverflowError, "can't convert negative int to unsigned"),
    ("create_class_by_id", (2**32,), OverflowError,
     "out of range integral type conversion attempted"),
    ("create_class_by_id", (2**64,), OverflowError, "int too big to convert"),
])
def test_argument_errors(table_of, call, args, error, text):
    with pytest.raises(error) as info:
        getattr(table_of(), call)(*args)
    assert type(info.value) is error and str(info.value) == text


def test_unexpected_keyword(table_of):
    with pytest.raises(TypeError, match=r"^DynamicClassTable.create_class_by_id\(\) got an "
                                        r"unexpected keyword argument 'id'$"):
        table_of().create_class_by_id(id=1)
    assert qzclass.DynamicClassTable.create_class.__text_signature__ == "($self, class)"
    assert qzclass.DynamicClassTable.create_class_by_id.__text_signature__ == "($self, hash)"


class Plain:
    pass


def refusal(name, value):
    with pytest.raises(TypeError) as info:
        setattr(Plain(), name, value)
    return str(info.value)


@pytest.mark.parametrize("field, nested", [
    (Field("__class__", "U32"), False),
    (Field("__dict__", "String", default=string_default("x")), False),
    (Field("__dict__", "U8"), True),
])
def test_refused_assignment_fails_the_whole_creation(table_of, field, nested):
    inner = Class(h("B"), "B", fields=[Field("ok", "U8"), field])
    outer = Class(h("A"), "A", fields=[Field("b", "Class", (h("B"),))])
    table = table_of(inner, outer)
    default = {"U32": 0, "U8": 0, "String": "x"}[field.type]
    with pytest.raises(TypeError) as info:
        table.create_class("A" if nested else "B")
    assert str(info.value) == refusal(field.name, default)


def test_field_named_dict_replaces_the_instance_dictionary(table_of):
    obj = create(table_of, Field("a", "U8"), Field("__dict__", "SerializeMap", (1, 2)),
                 Field("b", "U8"))
    assert obj.__dict__ == {"b": 0}


def test_fields_named_like_methods_hide_them(table_of):
    obj = create(table_of, Field("class_name", "U8", default=b"\x01"))
    assert obj.class_name == 1
    assert type(obj).class_name(obj) == "A"


def test_names_that_do_not_resolve_or_decode(table_of):
    table = table_of(Class(h("A"), "A", fields=[Field(None, "U8"), Field(999, "U8"),
                                                Field("x", "U8")]),
                     Class(h("B"), "B", fields=[Field(b"\xffbad", "U8")]),
                     Class(7, b"\xc3", fields=[Field("y", "U8")]),
                     Class(8, None))
    assert table.create_class("A").__dict__ == {"x": 0}
    with pytest.raises(ValueError) as info:
        table.create_class("B")
    position = 3  # after "A", "x" and "B"
    assert str(info.value) == (f"the name at string table position {position} is not valid "
                               f"UTF-8: invalid utf-8 sequence of 1 bytes from index 0")
    with pytest.raises(ValueError, match="incomplete utf-8 byte sequence from index 0"):
        table.create_class_by_id(7).class_name()
    assert table.create_class_by_id(8).class_name() is None


def test_string_default_that_is_not_utf8(table_of):
    with pytest.raises(UnicodeDecodeError):
        create(table_of, Field("s", "String", default=string_default(b"\xff")))


def test_objects_outlive_their_table(table_of):
    table = table_of(Class(h("A"), "A", base_id=h("B"), fields=[Field("x", "U8")]),
                     Class(h("B"), "B"))
    obj = table.create_class("A")
    del table
    assert (obj.class_name(), obj.base_name(), list(obj.base_class_iter())) == ("A", "B", ["B"])
