"""A straightforward reference for the shortest-digit float texts, used to check the module."""

import struct
from decimal import Decimal


def f32(x: float) -> float:
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return float("inf") if x > 0 else float("-inf")


def shortest_digits(v: float, single: bool):
    """(negative, digits, exponent) with |v| = d1.d2...dn x 10^exponent, shortest round trip."""
    neg = str(v).startswith("-")
    a = abs(v)
    if a == 0:
        return neg, "0", 0
    back = f32 if single else float
    exact = Decimal(a)
    for p in range(1, 18):
        mant, exp = f"{a:.{p - 1}e}".split("e")
        digits = mant.replace(".", "")
        e = int(exp)
        best = None
        for delta in (-1, 0, 1):
            n = int(digits) + delta
            if n <= 0:
                continue
            cand = f"{n}e{e - (p - 1)}"
            if back(float(cand)) == a:
                dist = abs(Decimal(cand) - exact)
                # An exact tie between two candidates goes to the even last digit.
                if best is None or dist < best[0] or (dist == best[0] and n % 2 == 0):
                    best = (dist, n)
        if best is not None:
            text = str(best[1])
            e2 = e + (len(text) - p)  # a carry lengthens the digits
            return neg, text.rstrip("0") or "0", e2
    raise AssertionError(v)


def positional(neg, d, e, keep_point=True):
    s = "-" if neg else ""
    if e < 0:
        return s + "0." + "0" * (-e - 1) + d
    if len(d) - 1 <= e:
        return s + d + "0" * (e + 1 - len(d)) + (".0" if keep_point else "")
    return s + d[: e + 1] + "." + d[e + 1 :]


def exponent(neg, d, e, plus):
    s = ("-" if neg else "") + d[0]
    if len(d) > 1:
        s += "." + d[1:]
    return s + "e" + ("-" if e < 0 else "+" if plus else "") + str(abs(e))


def f32_debug(v: float) -> str:
    if v != v:
        return "NaN"
    if v in (float("inf"), float("-inf")):
        return "inf" if v > 0 else "-inf"
    neg, d, e = shortest_digits(v, True)
    a = abs(v)
    if a >= f32(1e16) or (a != 0 and a < f32(1e-4)):
        return exponent(neg, d, e, False)
    return positional(neg, d, e)


def f32_json(v: float) -> str:
    if v != v or v in (float("inf"), float("-inf")):
        return "null"
    neg, d, e = shortest_digits(v, True)
    if -6 <= e <= 12:
        return positional(neg, d, e)
    return exponent(neg, d, e, True)
