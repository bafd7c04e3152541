"""Subclasses of the built-in types that the module takes: a value of one is no exact int,
float or str, so it goes by the general roads rather than the fast ones.

Kept apart from the pytest helpers so that the Python fuzz harnesses can share them."""


class Int(int):
    pass


class Float(float):
    pass


class Str(str):
    pass
