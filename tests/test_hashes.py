import random

import pytest

import qzclass
from qzclass import Mode, hash_field_type, light_hash_string, orv_hash_string


def orv_reference(data: bytes) -> int:
    h, s = 0, 0
    for b in data:
        v = b - 32
        h ^= (v << s) & 0xFFFFFFFF
        if s >= 25:
            h ^= (v >> (32 - s)) & 0xFFFFFFFF
        s = (s + 5) % 32
    h &= 0xFFFFFFFF
    if h >= 0x80000000:
        h -= 1 << 32
    return abs(h)


def light_reference(data: bytes) -> int:
    if not data or data[0] == 0:
        return 0
    h = 5381
    for b in data:
        h = (h * 33 + b) & 0xFFFFFFFF
    return h & 0x7FFFFFFF


@pytest.mark.parametrize(
    "text, orv, light",
    [
        ("", 0, 0),
        ("a", 65, 177670),
        ("abc", 66561, 193485963),
        ("abcdefg", 1215497232, 442645281),
        (" ", 0, 177605),
        ("\x1f", 1, None),
        ('      "', 0x80000000, None),
        ("\x00abc", 2129984, 0),
    ],
)
def test_hash_values(text, orv, light):
    assert orv_hash_string(text) == orv
    if light is not None:
        assert light_hash_string(text) == light


def test_hashes_match_reference_on_random_texts():
    rng = random.Random(1234)
    alphabet = "abcXYZ _:*<>\x00\x01\x1f~éΩ漢"
    for _ in range(2000):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 70)))
        data = text.encode()
        assert orv_hash_string(text) == orv_reference(data), text
        assert light_hash_string(text) == light_reference(data), text


def test_hash_field_type():
    assert hash_field_type("abc", "int") == 193574420
    assert hash_field_type("abc", "int", Mode.Tessik) == 386981051
    assert hash_field_type(field_name="abc", field_type_name="int", mode=Mode.Orvane) == 193574420
    # Decoration is hashed as written.
    assert hash_field_type("abc", "int") != hash_field_type("abc", "int*")


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: orv_hash_string(), TypeError,
         "orv_hash_string() missing 1 required positional argument: 'input'"),
        (lambda: orv_hash_string("a", "b"), TypeError,
         "orv_hash_string() takes 1 positional arguments but 2 were given"),
        (lambda: orv_hash_string(5), TypeError,
         "argument 'input': 'int' object cannot be converted to 'str'"),
        (lambda: light_hash_string(input=None), TypeError,
         "argument 'input': 'NoneType' object cannot be converted to 'str'"),
        (lambda: orv_hash_string(text="a"), TypeError,
         "orv_hash_string() got an unexpected keyword argument 'text'"),
        (lambda: hash_field_type("a", "b", Mode.Orvane, 1), TypeError,
         "hash_field_type() takes from 2 to 3 positional arguments but 4 were given"),
        (lambda: hash_field_type("a", "b", colour=1), TypeError,
         "hash_field_type() got an unexpected keyword argument 'colour'"),
        (lambda: hash_field_type("a", "b", field_name="a"), TypeError,
         "hash_field_type() got multiple values for argument 'field_name'"),
        (lambda: hash_field_type(), TypeError,
         "hash_field_type() missing 2 required positional arguments: 'field_name' and "
         "'field_type_name'"),
        (lambda: hash_field_type("a", "int", None), TypeError,
         "argument 'mode': 'NoneType' object cannot be converted to 'Mode'"),
        (lambda: hash_field_type("a", "int", 1), TypeError,
         "argument 'mode': 'int' object cannot be converted to 'Mode'"),
        (lambda: hash_field_type("a", 2.5), TypeError,
         "argument 'field_type_name': 'float' object cannot be converted to 'str'"),
    ],
)
def test_argument_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == text


def test_argument_error_keeps_the_conversion_failure_as_cause():
    with pytest.raises(TypeError) as info:
        orv_hash_string(b"abc")
    cause = info.value.__cause__
    assert type(cause) is TypeError
    assert str(cause) == "'bytes' object cannot be converted to 'str'"


def test_unencodable_text_raises_unicode_error_unchanged():
    with pytest.raises(UnicodeEncodeError):
        orv_hash_string("\ud800")


def test_str_subclass_is_text():
    class Name(str):
        pass

    assert orv_hash_string(Name("abc")) == 66561


def test_missing_three_or_more_names_joined_with_commas():
    with pytest.raises(TypeError) as info:
        qzclass.RectInt(1)
    assert str(info.value) == (
        "RectInt.__new__() missing 3 required positional arguments: 'top', 'right', and 'bottom'"
    )
