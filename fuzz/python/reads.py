"""The body of both read harnesses: one input is a control byte and the bytes of a file.

The file is read by the fixed definition set, and a read object is exported both ways, unless it
holds more values than the sanitized build exports in time. A read object has only the values
that a read makes, so its JSON export cannot fail and must equal, value by value, what the
attributes say; its XML export fails only for a text that XML cannot hold. The control byte's
top bits can also have Python code run by the read's log records: a nested read of the same file
(0x80), which must not disturb the outer one, or a planted stop (0x40), which must end the read.
For `read_raw_file` its low six bits are the options.
"""

from __future__ import annotations

from common import (CLASSES, DYNAMIC, HANDLER, READ_ERRORS, READER, Finding, PlantedStop, Stops,
                    expected_json, outcome, parse_json, parse_xml, same_json, write_input)
import qzclass

# The two top bits of the control byte: 10 for a nested read, 01 for a stop.
NESTED, STOP, RUN_CODE = 0x80, 0x40, 0xC0
XML_CHARACTER = "holds a character that XML does not allow"
# Texts longer than this are checked for their type only. A file of a kilobyte can hold an
# object whose text runs to megabytes (its unknown bytes, written one number to a line), and
# parsing and comparing it under the sanitizer takes seconds.
MAX_CHECKED = 1 << 20
# A result that holds more values than this is not exported. An export hands its text on in
# pieces that grow one str; the usual allocator grows it where it stands, but the sanitizer's
# moves it to fresh memory at every piece, so the time grows with the square of the text: tens
# of megabytes, which a file of a kilobyte can hold, take minutes.
MAX_EXPORTED = 1 << 20


def values_held(obj) -> int:
    """The number of values in a read result, each item of a list or a byte string and each
    character of a text counted, up to just past MAX_EXPORTED."""
    count, pending = 0, [obj]
    while pending and count <= MAX_EXPORTED:
        value = pending.pop()
        kind = type(value)
        if kind is DYNAMIC:
            pending.extend(getattr(value, field[0]) for field in CLASSES[value.class_name()])
        elif kind is qzclass.UnknownClass:
            count += len(value.data())
        elif kind is list:
            count += len(value)
            pending.extend(item for item in value if type(item) in (DYNAMIC, qzclass.UnknownClass))
        elif kind is bytes or kind is str:
            count += len(value)
        else:
            count += 1
    return count


def check_exports(obj) -> str | None:
    """The JSON text of a read result, after checking both exports of it."""
    if obj is None:
        return None
    if isinstance(obj, qzclass.UnknownClass):
        if type(obj.id()) is not int or type(obj.data()) is not bytes:
            raise Finding("an unknown class of another shape")
        return repr(obj)
    if not isinstance(obj, DYNAMIC):
        raise Finding(f"a read gave {type(obj).__name__}")
    held = values_held(obj)
    if held > MAX_EXPORTED:
        return f"{held} values"
    text = outcome(obj.to_json, ())
    if type(text) is not str:
        raise Finding(f"to_json gave {type(text).__name__}")
    if len(text) <= MAX_CHECKED:
        got, want = parse_json(text), expected_json(obj)
        if not same_json(got, want):
            raise Finding(f"the JSON export differs from the attributes:\n{got}\n{want}")
    xml = outcome(obj.to_xml, (ValueError,))
    if isinstance(xml, ValueError):
        if XML_CHARACTER not in str(xml):
            raise Finding(f"the XML export failed: {xml}")
    elif type(xml) is not str:
        raise Finding(f"to_xml gave {type(xml).__name__}")
    elif len(xml) <= MAX_CHECKED:
        parse_xml(xml, obj.class_name())
    return text


def run(data: bytes, raw: bool) -> None:
    if not data:
        return
    control, path = data[0], write_input(data[1:])
    read = ((lambda: READER.read_raw_file(path, control & 0x3F)) if raw
            else (lambda: READER.read_file(path)))
    HANDLER.action = None
    HANDLER.count = 0
    first = outcome(read, READ_ERRORS)
    if isinstance(first, BaseException):
        if type(first) is not OSError:
            raise Finding(f"a read failed with {type(first).__name__}: {first}")
        text = str(first)
    else:
        text = check_exports(first)
    if HANDLER.count == 0:
        return  # nothing was logged: a record can run no code

    if (control & RUN_CODE) == NESTED:
        inner = []

        def nested_read(record):
            if not inner:
                inner.append(None)
                HANDLER.action = None
                result = outcome(read, READ_ERRORS)
                inner[0] = str(result) if isinstance(result, OSError) else check_exports(result)

        HANDLER.action = nested_read
        again = outcome(read, READ_ERRORS)
        HANDLER.action = None
        again = str(again) if isinstance(again, OSError) else check_exports(again)
        if again != text or inner != [text]:
            raise Finding(f"a read with a nested read gave {again!r} and {inner!r}, "
                          f"not {text!r}")

    if (control & RUN_CODE) == STOP:
        HANDLER.action = lambda record: Stops.plant()
        stopped = outcome(read, READ_ERRORS)
        HANDLER.action = None
        if not isinstance(stopped, PlantedStop):
            raise Finding(f"a read whose log handler stopped it gave {stopped!r}")
