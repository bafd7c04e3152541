import gc
import struct

import pytest
import qzclass

from cdb_writer import Class, Field

h = qzclass.orv_hash_string


@pytest.fixture
def table(table_of):
    """C -> B -> A; D's base is not defined; N's base has no name; E is a field-less class."""
    return table_of(
        Class(h("A"), "A", fields=[Field("a", "U8", flags=0x1), Field("shared", "U8")]),
        Class(h("B"), "B", base_id=h("A"), fields=[
            Field("a", "U8", default=b"\x01", flags=0x3), Field("b", "Vector3D"),
            Field("b", "U8", flags=0x400), Field("list", "U32", container=1)]),
        Class(h("C"), "C", base_id=h("B"), fields=[Field("c", "String")]),
        Class(h("D"), "D", base_id=h("Gone")),
        Class(h("N"), "N", base_id=77),
        Class(77, None, base_id=h("A")),
        Class(h("E"), "E"),
        Class(h("F"), "F", base_id=h("G"), fields=[Field("id.m_full", "U64")]),
        Class(h("G"), "G", fields=[Field("id.m_full", "U64")]),
    )


def test_the_type(table):
    obj = table.create_class("A")
    cls = type(obj)
    assert (cls.__name__, cls.__module__, cls.__qualname__) == ("PyQZDynamicClass", "builtins",
                                                                "PyQZDynamicClass")
    assert not hasattr(qzclass, "PyQZDynamicClass") and not hasattr(qzclass, "BaseIterator")
    with pytest.raises(TypeError, match="^No constructor defined for PyQZDynamicClass$"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    # Nothing can put a descriptor in front of the instance dictionary.
    with pytest.raises(TypeError, match="immutable type"):
        cls.a = property(lambda self: 1)
    assert cls.field_flags.__text_signature__ == "($self, field_name)"
    assert cls.field_flags_by_index.__text_signature__ == "($self, field_index)"
    assert obj.is_known() is True
    # Identity is its equality.
    other = table.create_class("A")
    assert obj != other and obj == obj and hash(obj) != hash(other)


@pytest.mark.parametrize("name, class_name, base_name", [
    ("C", "C", "B"), ("A", "A", None), ("D", "D", None), ("N", "N", None)])
def test_class_and_base_names(table, name, class_name, base_name):
    obj = table.create_class(name)
    assert (obj.class_name(), obj.base_name()) == (class_name, base_name)


def test_attributes_are_free(table):
    obj = table.create_class("B")
    obj.a, obj.extra = "changed", [1]
    del obj.list
    assert obj.__dict__ == {"a": "changed", "b": 0, "extra": [1]}
    assert obj.field_flags("list") == 0 and obj.field_flags("extra") is None
    with pytest.raises(AttributeError):
        obj.list


def test_into_base_shares_the_values_of_the_base_fields(table):
    obj = table.create_class("C")
    obj.a, obj.b, obj.list, obj.shared = 1, qzclass.Vector3D(1, 2, 3), [5], "s"
    obj.__unknownfields__ = {1: b"x"}
    view = obj.into_base()
    assert (view.class_name(), list(view.__dict__)) == ("B", ["a", "b", "list"])
    assert view.a is obj.a and view.b is obj.b and view.list is obj.list
    with pytest.raises(AttributeError):
        view.has_unknown_fields()
    top = table.create_class("B")
    top.shared = 2
    assert top.into_base().__dict__ == {"a": 1, "shared": 2}
    assert top.into_base().into_base() is None
    assert table.create_class("D").into_base() is None


def test_into_base_needs_every_base_attribute(table):
    obj = table.create_class("B")
    del obj.a
    with pytest.raises(AttributeError, match="'a'"):
        obj.into_base()
    # Created objects hold a shortened name where the base asks for the full one.
    with pytest.raises(AttributeError, match="'id.m_full'"):
        table.create_class("F").into_base()


def test_into_base_of_a_base_without_a_name(table):
    view = table.create_class("N").into_base()
    assert view.class_name() is None and view.__dict__ == {}


@pytest.mark.parametrize("value, result", [({}, False), ({1: b""}, True), ([], TypeError),
                                           ("text", TypeError)])
def test_unknown_fields(table, value, result):
    obj = table.create_class("A")
    with pytest.raises(AttributeError):
        obj.has_unknown_fields()
    with pytest.raises(AttributeError):
        obj.unknown_fields()
    obj.__unknownfields__ = value
    assert obj.unknown_fields() is value
    if result is TypeError:
        with pytest.raises(TypeError) as info:
            obj.has_unknown_fields()
        assert str(info.value) == f"'{type(value).__name__}' object cannot be converted to 'PyDict'"
    else:
        assert obj.has_unknown_fields() is result


def test_field_flags(table):
    obj = table.create_class("B")
    # The first of two fields of one name; only the class's own fields count.
    assert [obj.field_flags(n) for n in ("a", "b", "list", "shared", "c", "nope")] == [
        3, 0, 0, None, None, None]
    assert type(obj.field_flags("a")) is qzclass.FieldFlags
    obj.nope = 1
    assert obj.field_flags("nope") is None
    assert table.create_class("E").field_flags("a") is None
    assert [obj.field_flags_by_index(i) for i in range(5)] == [3, 0, 0x400, 0, None]
    assert obj.field_flags_by_index(True) == 0 and obj.field_flags_by_index(2**32 - 1) is None


@pytest.mark.parametrize("call, arg, error, text", [
    ("field_flags", 5, TypeError, "argument 'field_name': 'int' object cannot be converted to 'str'"),
    ("field_flags_by_index", "0", TypeError,
     "argument 'field_index': 'str' object cannot be interpreted as an integer"),
    ("field_flags_by_index", -1, OverflowError, "can't convert negative int to unsigned"),
    ("field_flags_by_index", 2**32, OverflowError, "out of range integral type conversion attempted"),
])
def test_argument_errors(table, call, arg, error, text):
    with pytest.raises(error) as info:
        getattr(table.create_class("A"), call)(arg)
    assert type(info.value) is error and str(info.value) == text


def test_missing_and_extra_arguments(table):
    obj = table.create_class("A")
    with pytest.raises(TypeError, match=r"^PyQZDynamicClass.field_flags\(\) missing 1 required "
                                        r"positional argument: 'field_name'$"):
        obj.field_flags()
    with pytest.raises(TypeError, match=r"^PyQZDynamicClass.class_name\(\) takes 0 positional "
                                        r"arguments but 1 was given$"):
        obj.class_name(1)
    assert obj.field_flags(field_name="a") == 1
    assert obj.field_flags_by_index(field_index=0) == 1


def test_texts_and_iteration_follow_the_instance_dictionary(table):
    obj = table.create_class("C")
    assert str(obj) == str(obj.__dict__) and repr(obj) == repr(obj.__dict__)
    assert list(obj) == list(obj.__dict__.items()) and dict(obj) == obj.__dict__
    obj.me = obj
    assert repr(obj).endswith(", 'me': {...}}")
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        for name, _ in obj:
            setattr(obj, name + "x", 1)
    empty = table.create_class("E")
    assert (str(empty), repr(empty), list(empty)) == ("{}", "{}", [])


def test_method_names_are_reachable_through_the_type(table):
    obj = table.create_class("A")
    obj.class_name = "mine"
    assert obj.class_name == "mine" and type(obj).class_name(obj) == "A"
    with pytest.raises(TypeError):
        type(obj).class_name(5)


def test_self_referencing_objects_are_collected(table):
    collected = []

    class Probe:
        def __del__(self):
            collected.append(True)

    gc.collect()
    a, b = table.create_class("A"), table.create_class("B")
    a.me, a.other, b.other, b.probe = a, b, a, Probe()
    a.__dict__["again"] = [a, b]
    del a, b
    assert collected == []
    gc.collect()
    assert collected == [True]


@pytest.mark.parametrize("name, bases", [("C", ["B", "A"]), ("A", []), ("D", [])])
def test_base_names_up_the_chain(table, name, bases):
    it = table.create_class(name).base_class_iter()
    assert iter(it) is it and type(it).__name__ == "BaseIterator"
    assert list(it) == bases
    with pytest.raises(StopIteration):
        next(it)


def test_base_iterators_are_independent(table):
    obj = table.create_class("C")
    first, second = obj.base_class_iter(), obj.base_class_iter()
    assert next(first) == "B"
    assert list(second) == ["B", "A"] and list(first) == ["A"]
    with pytest.raises(TypeError, match="^No constructor defined for BaseIterator$"):
        type(first)()


def test_a_nameless_base_ends_one_walk_and_the_next_goes_on(table):
    it = table.create_class("N").base_class_iter()
    assert list(it) == []
    assert list(it) == ["A"]


@pytest.mark.parametrize("bases, start, names", [
    ({"A": "A"}, "A", []),
    ({"A": "B", "B": "A"}, "A", ["B"]),
    ({"A": "B", "B": "C", "C": "B"}, "A", ["B", "C"]),
])
def test_base_chains_that_return_stop_at_the_repeat(table_of, bases, start, names):
    table = table_of(*[Class(h(n), n, base_id=h(b)) for n, b in bases.items()],
                     *[Class(h(n), n) for n in set(bases.values()) - set(bases)])
    it = table.create_class(start).base_class_iter()
    assert list(it) == names and list(it) == []


def test_field_values_survive_their_table(table_of):
    table = table_of(Class(h("A"), "A", fields=[Field("v", "U64", default=struct.pack("<Q", 3))]))
    it = table.create_class("A").base_class_iter()
    obj = table.create_class("A")
    del table
    gc.collect()
    assert obj.v == 3 and list(it) == [] and obj.field_flags("v") == 0
