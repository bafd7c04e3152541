import operator

import pytest

from qzclass import Mode


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (Mode.Tessik, 1, True),
        (Mode.Orvane, 0, True),
        (Mode.Orvane, False, True),
        (Mode.Tessik, True, True),
        (Mode.Tessik, Index(1), True),
        (Mode.Orvane, Mode.Tessik, False),
        (Mode.Tessik, Mode.Tessik, True),
        (Mode.Orvane, 0.0, False),
        (Mode.Orvane, 2**64, False),
        (Mode.Orvane, "Orvane", False),
        (Mode.Orvane, None, False),
        (1, Mode.Tessik, True),
    ],
)
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_identity_texts_and_int():
    assert Mode.Orvane is Mode.Orvane
    assert repr(Mode.Tessik) == str(Mode.Tessik) == "Mode.Tessik"
    assert repr(Mode.Orvane) == "Mode.Orvane"
    assert int(Mode.Tessik) == 1 and int(Mode.Orvane) == 0
    assert bool(Mode.Orvane) is True


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
def test_no_ordering(op):
    with pytest.raises(TypeError):
        op(Mode.Orvane, Mode.Tessik)


def test_unhashable_and_no_new_attributes():
    with pytest.raises(TypeError):
        {Mode.Orvane: 1}
    with pytest.raises(AttributeError):
        Mode.Orvane.colour = 1
    with pytest.raises(TypeError):
        operator.index(Mode.Tessik)


class Interrupting:
    def __index__(self):
        raise KeyboardInterrupt("from __index__")


def test_an_index_that_raises_what_is_no_exception_is_not_taken_for_a_refusal():
    with pytest.raises(KeyboardInterrupt, match="^from __index__$"):
        Mode.Orvane == Interrupting()
