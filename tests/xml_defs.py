"""Writes class-definition XML for a test and converts it, returning the database as plain data."""

from __future__ import annotations

import pytest
import qzclass

from cdb_writer import parse_file

ORV = qzclass.orv_hash_string
LIGHT = qzclass.light_hash_string
BITS = 0x100000
ENUM = 0x200000


def document(body: str, prolog: str = "") -> str:
    return f'<?xml version="1.0" encoding="UTF-8"?>\n{prolog}<Definitions>{body}</Definitions>\n'


def convert_text(tmp_path, text: str, mode=None, name="defs.xml", encoding="utf-8") -> dict:
    """Converts `text`; the parsed database, with the output path under "path"."""
    source = tmp_path / name
    source.write_text(text, encoding=encoding)
    output = tmp_path / (name + ".cdb")
    args = (str(source), str(output)) + (() if mode is None else (mode,))
    qzclass.convert_xml_to_cdb(*args)
    db = parse_file(output)
    db["path"] = str(output)
    return db


def convert(tmp_path, body: str, mode=None, prolog: str = "", name="defs.xml") -> dict:
    return convert_text(tmp_path, document(body, prolog), mode, name)


def convert_error(tmp_path, body: str) -> OSError:
    """The error of a conversion that must fail; no output may be left behind."""
    source = tmp_path / "bad.xml"
    source.write_text(document(body), encoding="utf-8")
    output = tmp_path / "bad.cdb"
    with pytest.raises(OSError) as info:
        qzclass.convert_xml_to_cdb(str(source), str(output))
    assert not output.exists()
    return info.value


def class_named(db: dict, name: str, mode_hash=ORV) -> dict:
    cls = db["classes"][mode_hash(name)]
    assert cls["name"] == name.encode()
    return cls


def warnings_and_errors(records) -> list:
    """The records of the reader itself: the writer adds debug records of its own."""
    return [r for r in records() if r[0] != "DEBUG"]


def only_field(db: dict) -> dict:
    (cls,) = db["classes"].values()
    (field,) = cls["fields"]
    return field


def field_in(body_of_class: str, tmp_path, **kwargs) -> dict:
    """The one field of a class "A" whose content is `body_of_class`."""
    return only_field(convert(tmp_path, f'<Class Name="A">{body_of_class}</Class>', **kwargs))
