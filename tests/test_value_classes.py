import math
import random
import struct

import pytest

import qzclass
from floatref import f32, f32_debug, f32_json
from qzclass import (Color, Matrix3x3, PointFloat, PointInt, PointUInt, RectFloat, RectInt,
                     RectUInt, SizeFloat, SizeInt, SizeUInt, UUniqueID, Vector3D)

COMPONENTS = {
    "Vector3D": (["x", "y", "z"], "f32"),
    "PointFloat": (["x", "y"], "f32"),
    "PointInt": (["x", "y"], "i32"),
    "PointUInt": (["x", "y"], "u32"),
    "RectFloat": (["left", "top", "right", "bottom"], "f32"),
    "RectInt": (["left", "top", "right", "bottom"], "i32"),
    "RectUInt": (["left", "top", "right", "bottom"], "u32"),
    "SizeInt": (["x", "y"], "i32"),
    "SizeUInt": (["x", "y"], "u32"),
    "SizeFloat": (["x", "y"], "f32"),
    "Color": (["r", "g", "b", "a"], "u8"),
}
OUT_OF_RANGE = "out of range integral type conversion attempted"


@pytest.mark.parametrize("name", COMPONENTS)
def test_components_by_position_and_keyword(name):
    names, kind = COMPONENTS[name]
    cls = getattr(qzclass, name)
    values = list(range(1, len(names) + 1))
    a = cls(*values)
    b = cls(**dict(zip(names, values)))
    for n, v in zip(names, values):
        assert getattr(a, n) == getattr(b, n) == v
        assert type(getattr(a, n)) is (float if kind == "f32" else int)
    setattr(a, names[0], 9)
    assert getattr(a, names[0]) == 9
    assert a != b and a == a  # identity equality


@pytest.mark.parametrize(
    "value, text, json",
    [
        (Vector3D(1, 2, 3), "Vector3D { x: 1.0, y: 2.0, z: 3.0 }", '{"x":1.0,"y":2.0,"z":3.0}'),
        (PointFloat(x=0.1, y=-0.0), "PointFloat { x: 0.1, y: -0.0 }", '{"x":0.1,"y":-0.0}'),
        (PointFloat(1e16, 1e-5), "PointFloat { x: 1e16, y: 1e-5 }", '{"x":1e+16,"y":0.00001}'),
        (SizeFloat(float("nan"), float("-inf")), "SizeFloat { x: NaN, y: -inf }",
         '{"x":null,"y":null}'),
        (RectInt(1, -2, 3, -4), "RectInt { left: 1, top: -2, right: 3, bottom: -4 }",
         '{"left":1,"top":-2,"right":3,"bottom":-4}'),
        (RectUInt(0, 0, 640, 4294967295),
         "RectUInt { left: 0, top: 0, right: 640, bottom: 4294967295 }",
         '{"left":0,"top":0,"right":640,"bottom":4294967295}'),
        (Color(1, 2, 3, 4), "Color { r: 1, g: 2, b: 3, a: 4 }", '{"r":1,"g":2,"b":3,"a":4}'),
        (SizeUInt(7, 8), "SizeUInt { x: 7, y: 8 }", '{"x":7,"y":8}'),
        (Matrix3x3([[1, 0, 0], [0, 1, 0], [0, 0, 1]]),
         "Matrix3x3 { x1: 1.0, y1: 0.0, z1: 0.0, x2: 0.0, y2: 1.0, z2: 0.0, x3: 0.0, y3: 0.0, "
         "z3: 1.0 }",
         '{"x1":1.0,"y1":0.0,"z1":0.0,"x2":0.0,"y2":1.0,"z2":0.0,"x3":0.0,"y3":0.0,"z3":1.0}'),
        (UUniqueID(bytes(16)), "UUniqueID { inner: 00000000-0000-0000-0000-000000000000 }",
         '{"inner":"00000000-0000-0000-0000-000000000000"}'),
        (UUniqueID(range(16)), "UUniqueID { inner: 03020100-0504-0706-0809-0a0b0c0d0e0f }",
         '{"inner":"03020100-0504-0706-0809-0a0b0c0d0e0f"}'),
        (UUniqueID([0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                    0xDD, 0xEE, 0xFF]),
         "UUniqueID { inner: 00112233-4455-6677-8899-aabbccddeeff }",
         '{"inner":"00112233-4455-6677-8899-aabbccddeeff"}'),
    ],
)
def test_texts(value, text, json):
    assert str(value) == text
    assert repr(value) == json


def test_containers_show_the_json_form():
    assert str([Color(1, 2, 3, 4)]) == '[{"r":1,"g":2,"b":3,"a":4}]'


@pytest.mark.parametrize(
    "v, debug, json",
    [
        (0.0, "0.0", "0.0"), (1.0, "1.0", "1.0"), (0.5, "0.5", "0.5"), (-0.0, "-0.0", "-0.0"),
        (0.0001, "0.0001", "0.0001"), (123456789.0, "123456790.0", "123456790.0"),
        (1e15, "1000000000000000.0", "1e+15"), (1e13, "10000000000000.0", "1e+13"),
        (1e12, "1000000000000.0", "1000000000000.0"), (1e-5, "1e-5", "0.00001"),
        (1e-6, "1e-6", "0.000001"), (1.5e-7, "1.5e-7", "1.5e-7"),
        (3.4028234663852886e38, "3.4028235e38", "3.4028235e+38"), (1e-45, "1e-45", "1e-45"),
        (float("inf"), "inf", "null"), (1e300, "inf", "null"),
    ],
)
def test_float_texts(v, debug, json):
    p = PointFloat(v, 0)
    assert str(p) == f"PointFloat {{ x: {debug}, y: 0.0 }}"
    assert repr(p) == f'{{"x":{json},"y":0.0}}'


def test_float_texts_match_reference_on_random_values():
    rng = random.Random(99)
    for _ in range(20000):
        bits = rng.getrandbits(32)
        v = struct.unpack("<f", struct.pack("<I", bits))[0]
        if rng.random() < 0.5:  # also the decimal-looking values people type
            v = f32(round(rng.uniform(-1e4, 1e4), rng.randrange(0, 8)))
        p = PointFloat(v, 0)
        assert str(p) == f"PointFloat {{ x: {f32_debug(v)}, y: 0.0 }}", v
        assert repr(p) == f'{{"x":{f32_json(v)},"y":0.0}}', v
        if not math.isnan(v):
            assert p.x == v


def test_float_attribute_is_the_single_precision_value():
    assert PointFloat(0.1, 0).x == 0.10000000149011612
    assert math.isinf(PointFloat(1e300, 0).x)


@pytest.mark.parametrize(
    "make, exc, text",
    [
        (lambda: Color(255, 0, 0, 256), OverflowError, OUT_OF_RANGE),
        (lambda: Color(-1, 0, 0, 0), OverflowError, OUT_OF_RANGE),
        (lambda: Color(1.0, 0, 0, 0), TypeError, "argument 'r': "),
        (lambda: Color(2**40, 0, 0, 0), OverflowError, None),
        (lambda: PointUInt(4294967296, 0), OverflowError, OUT_OF_RANGE),
        (lambda: PointUInt(2**64 - 1, 0), OverflowError, OUT_OF_RANGE),
        (lambda: PointUInt(-1, 0), OverflowError, None),
        (lambda: PointUInt(2**64, 0), OverflowError, None),
        (lambda: RectInt(2147483648, 0, 0, 0), OverflowError, None),
        (lambda: SizeInt(0, "1"), TypeError, "argument 'y': "),
        (lambda: PointFloat(10**400, 0), OverflowError, None),
        (lambda: PointFloat("a", 0), TypeError, "argument 'x': "),
        (lambda: PointFloat(1), TypeError,
         "PointFloat.__new__() missing 1 required positional argument: 'y'"),
        (lambda: Color(1, 2, 3, 4, 5), TypeError,
         "Color.__new__() takes 4 positional arguments but 5 were given"),
        (lambda: Vector3D(1, 2, 3, w=1), TypeError,
         "Vector3D.__new__() got an unexpected keyword argument 'w'"),
        (lambda: Matrix3x3([[1, 2, 3], [4, 5, 6]]), ValueError,
         "expected a sequence of length 3 (got 2)"),
        (lambda: Matrix3x3([[1, 2, 3], [4, 5], [7, 8, 9]]), ValueError,
         "expected a sequence of length 3 (got 2)"),
        (lambda: Matrix3x3(5), TypeError,
         "argument 'data': 'int' object cannot be converted to 'Sequence'"),
        (lambda: Matrix3x3([[1, 2, 3], 4, [7, 8, 9]]), TypeError,
         "argument 'data': 'int' object cannot be converted to 'Sequence'"),
        (lambda: Matrix3x3([[1, 2, 3], [4, "x", 6], [7, 8, 9]]), TypeError, "argument 'data': "),
        (lambda: UUniqueID(bytes(15)), ValueError, "expected a sequence of length 16 (got 15)"),
        (lambda: UUniqueID("0123456789abcdef"), TypeError, "argument 'bytes': "),
        (lambda: UUniqueID(5), TypeError,
         "argument 'bytes': 'int' object cannot be converted to 'Sequence'"),
        (lambda: UUniqueID([256] + [0] * 15), OverflowError, OUT_OF_RANGE),
    ],
)
def test_construction_errors(make, exc, text):
    with pytest.raises(exc) as info:
        make()
    assert type(info.value) is exc
    if text is not None:
        if text.endswith(": "):
            assert str(info.value).startswith(text)
        else:
            assert str(info.value) == text


def test_accepted_edges():
    assert PointUInt(4294967295, 0).x == 4294967295
    r = RectInt(-2147483648, 0, 0, 2147483647)
    assert (r.left, r.bottom) == (-2147483648, 2147483647)
    assert str(Matrix3x3(((1, 2, 3), (4, 5, 6), (7, 8, 9)))).startswith("Matrix3x3 { x1: 1.0")
    assert str(Matrix3x3([range(3), range(3), range(3)])).endswith("z3: 2.0 }")
    for b in (bytes(16), bytearray(16), [0] * 16, range(16)):
        UUniqueID(b)


def test_attribute_rules():
    v = Vector3D(1, 2, 3)
    with pytest.raises(AttributeError) as info:
        del v.x
    assert str(info.value) == "can't delete attribute"
    with pytest.raises(TypeError) as info:
        v.x = "a"
    assert str(info.value).startswith("argument 'x': ")
    assert v.x == 1.0
    with pytest.raises(AttributeError):
        v.w = 1
    c = Color(0, 0, 0, 0)
    with pytest.raises(OverflowError):
        c.g = 300
    assert c.g == 0
    with pytest.raises(AttributeError):
        UUniqueID(bytes(16)).inner


def test_no_comparison_or_hash_of_their_own():
    a, b = PointInt(1, 2), PointInt(1, 2)
    assert a != b
    assert hash(a) != hash(b) or a is b
