"""Every entry point, error paths included, called many times: resident memory stays flat."""

import gc
import sys

import pytest

import qzclass
from qzclass import FieldFlags, Mode

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")


def resident_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def expect_error(call):
    try:
        call()
    except (TypeError, ValueError, OverflowError, RuntimeError, OSError, AttributeError,
            UnicodeEncodeError):
        pass
    else:
        raise AssertionError("no error")


def foundation_calls():
    qzclass.orv_hash_string("some name")
    qzclass.light_hash_string("some name")
    qzclass.hash_field_type("m_x", "float", Mode.Tessik)
    expect_error(lambda: qzclass.orv_hash_string(5))
    expect_error(lambda: qzclass.orv_hash_string("\ud800"))
    expect_error(lambda: qzclass.hash_field_type("a", "b", None))
    expect_error(lambda: qzclass.hash_field_type("a", "b", x=1))
    expect_error(lambda: qzclass.hash_field_type())
    f = FieldFlags("SAVE | COPY") | FieldFlags.binary()
    str(f), int(~f & 3 ^ FieldFlags(1)), f == 3, f != "x"
    expect_error(lambda: FieldFlags("nope"))
    expect_error(lambda: FieldFlags(1.5))
    expect_error(lambda: f | "x")
    Mode.Orvane == 0, Mode.Tessik != Mode.Orvane, repr(Mode.Tessik)
    expect_error(lambda: qzclass.Mode())
    v = qzclass.Vector3D(1, 2, 3)
    v.x = 4.5
    str(v), repr(v), v.y
    expect_error(lambda: setattr(v, "x", "a"))
    expect_error(lambda: delattr(v, "x"))
    m = qzclass.Matrix3x3([[1, 2, 3], [4, 5, 6], [7, 8, 9]])
    str(m), repr(m)
    expect_error(lambda: qzclass.Matrix3x3([[1, 2, 3], [4, "x", 6], [7, 8, 9]]))
    expect_error(lambda: qzclass.Matrix3x3(5))
    u = qzclass.UUniqueID(range(16))
    str(u), repr(u)
    expect_error(lambda: qzclass.UUniqueID(bytes(3)))
    expect_error(lambda: qzclass.Color(1, 2, 3, 300))
    expect_error(lambda: qzclass.Color(1, 2, 3))
    expect_error(lambda: qzclass.PointUInt(-1, 0))
    expect_error(lambda: qzclass.RectInt(1, 2, 3, 4, left=1))


CALL_SETS = [foundation_calls]


@pytest.mark.parametrize("calls", CALL_SETS)
def test_resident_memory_stays_flat(calls):
    for _ in range(2000):
        calls()
    gc.collect()
    before = resident_bytes()
    for _ in range(20000):
        calls()
    gc.collect()
    growth = resident_bytes() - before
    assert growth < 4 * 1024 * 1024, f"grew by {growth} bytes"
