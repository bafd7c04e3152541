import operator
import random

import pytest

from qzclass import FieldFlags

NAMES = [
    ("SAVE", 0x1), ("COPY", 0x2), ("PUBLIC", 0x4), ("TRANSMITPLAYER", 0x8),
    ("TRANSMITCSR", 0x10), ("PERSIST", 0x20), ("DEPRECATED", 0x40), ("NOSCRIPT", 0x80),
    ("DELTA_SAVE", 0x100), ("BINARY", 0x200), ("DEFAULT", 0x7), ("TRANSMIT", 0x18),
    ("NOEDIT", 0x10000), ("FILENAME", 0x20000), ("COLOR", 0x40000), ("RANGE", 0x80000),
    ("BITS", 0x100000), ("ENUM", 0x200000), ("LOCALIZED", 0x400000), ("STRINGKEY", 0x800000),
    ("OBJECTID", 0x1000000), ("REFERENCEID", 0x2000000), ("RADIANS", 0x4000000),
    ("NAME", 0x8000000), ("NAMEREF", 0x10000000), ("OVERRIDE", 0x20000000),
    ("WEAK", 0x40000000), ("EDITORMASK", 0xFFFF0000),
]
SINGLE_EDITOR = " | ".join(n for n, _ in NAMES[12:27])


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("name, bits", NAMES)
def test_static_methods_and_names(name, bits):
    method = getattr(FieldFlags, name.lower().replace("_", ""))
    assert int(method()) == bits
    assert int(FieldFlags(name)) == bits
    assert int(getattr(FieldFlags(), name.lower().replace("_", ""))()) == bits


@pytest.mark.parametrize(
    "bits, text",
    [
        (0x0, "0x0"),
        (0x7, "SAVE | COPY | PUBLIC"),
        (0x18, "TRANSMITPLAYER | TRANSMITCSR"),
        (0x401, "SAVE | 0x400"),
        (0x400, "0x400"),
        (0x80000000, "0x80000000"),
        (0xFFFF0000, SINGLE_EDITOR + " | EDITORMASK"),
        (0xFFFFFFFF, " | ".join(n for n, _ in NAMES[:10]) + " | " + SINGLE_EDITOR
         + " | EDITORMASK | 0xfc00"),
    ],
)
def test_text_form(bits, text):
    assert str(FieldFlags(bits)) == repr(FieldFlags(bits)) == f"FieldFlags({text})"


def test_text_form_round_trips_through_constructor():
    rng = random.Random(7)
    for _ in range(3000):
        # Bit 31 alone has no name; it is named only as part of the whole editor mask.
        bits = rng.getrandbits(32) & rng.choice([0x7FFF03FF, 0xFF, 0x7FFF0000, 0x3FF])
        if rng.random() < 0.2:
            bits |= 0xFFFF0000
        if bits == 0:
            continue
        text = str(FieldFlags(bits))[len("FieldFlags("):-1]
        assert "0x" not in text
        assert int(FieldFlags(text)) == bits


@pytest.mark.parametrize(
    "value, bits",
    [
        (None, 0), (0xFFFFFFFF, 0xFFFFFFFF), (True, 1), (Index(5), 5),
        ("  SAVE |  COPY  ", 3), ("DELTA_SAVE", 0x100), ("\u3000SAVE\u2003", 1),
        (FieldFlags(9), 9),
    ],
)
def test_constructor_values(value, bits):
    assert int(FieldFlags(value)) == bits
    assert int(FieldFlags(value=value)) == bits


def test_constructor_default():
    assert int(FieldFlags()) == 0 and str(FieldFlags()) == "FieldFlags(0x0)"


@pytest.mark.parametrize(
    "value, text",
    [
        ("save", "Received an invalid flag by name of: save"),
        ("", "Received an invalid flag by name of: "),
        ("   ", "Received an invalid flag by name of: "),
        ("SAVE|", "Received an invalid flag by name of: "),
        ("SAVE||COPY", "Received an invalid flag by name of: "),
        ("SAVE| bogus |COPY", "Received an invalid flag by name of: bogus"),
        (-1, "expected FieldFlags|string|int but found: int"),
        (2**32, "expected FieldFlags|string|int but found: int"),
        (1.0, "expected FieldFlags|string|int but found: float"),
        (b"SAVE", "expected FieldFlags|string|int but found: bytes"),
    ],
)
def test_constructor_errors(value, text):
    with pytest.raises(RuntimeError) as info:
        FieldFlags(value)
    assert type(info.value) is RuntimeError
    assert info.value.args == (text,)


@pytest.mark.parametrize(
    "op, other, bits",
    [
        (operator.or_, FieldFlags.copy(), 3),
        (operator.or_, True, 1),
        (operator.or_, 0x400, 0x401),
        (operator.and_, 3, 1),
        (operator.xor, FieldFlags(3), 2),
        (operator.xor, Index(1), 0),
    ],
)
def test_binary_operators(op, other, bits):
    result = op(FieldFlags.save(), other)
    assert type(result) is FieldFlags and int(result) == bits


@pytest.mark.parametrize("other, found", [("COPY", "str"), (-1, "int"), (2**32, "int"),
                                          (1.5, "float"), (None, "NoneType")])
@pytest.mark.parametrize("op", [operator.or_, operator.and_, operator.xor])
def test_binary_operator_errors(op, other, found):
    with pytest.raises(OSError) as info:
        op(FieldFlags.save(), other)
    assert type(info.value) is OSError
    assert info.value.args == (f"expected FieldFlags|int but found: {found}",)


def test_int_on_the_left_is_unsupported():
    with pytest.raises(TypeError):
        1 | FieldFlags.save()


def test_in_place_operator_rebinds():
    f = FieldFlags.save()
    g = f
    f |= 2
    assert int(f) == 3 and int(g) == 1


@pytest.mark.parametrize(
    "flags, bits", [(FieldFlags(0), 0xFFFF03FF), (FieldFlags.editormask(), 0x3FF),
                    (FieldFlags(0xFFFFFFFF), 0)]
)
def test_complement(flags, bits):
    assert int(~flags) == bits


@pytest.mark.parametrize(
    "other, equal",
    [(1, True), (FieldFlags(1), True), (Index(1), True), ("SAVE", False), (1.0, False),
     (2**40, False), (None, False), (2, False)],
)
def test_equality(other, equal):
    assert (FieldFlags.save() == other) is equal
    assert (FieldFlags.save() != other) is (not equal)
    assert (other == FieldFlags.save()) is equal


def test_no_hash_no_ordering_always_true():
    with pytest.raises(TypeError):
        hash(FieldFlags(1))
    with pytest.raises(TypeError):
        FieldFlags(1) < FieldFlags(2)
    assert bool(FieldFlags(0)) is True
    with pytest.raises(TypeError):
        operator.index(FieldFlags(1))
    with pytest.raises(AttributeError):
        FieldFlags(1).SAVE


class Interrupting:
    def __index__(self):
        raise SystemExit("from __index__")


@pytest.mark.parametrize("use", [FieldFlags, lambda v: FieldFlags.save() | v,
                                 lambda v: FieldFlags.save() == v], ids=["new", "or", "eq"])
def test_an_index_that_raises_what_is_no_exception_is_not_taken_for_a_refusal(use):
    with pytest.raises(SystemExit, match="^from __index__$"):
        use(Interrupting())
