"""Class databases and dynamic objects for the export tests, made with the database writer."""

from __future__ import annotations

import pytest

import qzclass
from cdb_writer import BitFlags, Class, Enum, Field
from subclasses import Float, Int, Str

SAVE = 0x1
PLAIN, POINTER, SHARED = 0, 1, 2
STATIC, VECTOR, LIST = 0, 1, 2
# An attribute value that stands for no attribute at all.
MISSING = object()


def class_id(name: str) -> int:
    return qzclass.orv_hash_string(name)


# The parameters a type takes, when a test gives none.
DEFAULT_PARAMS = {"BitInt": (64,), "Enum": (0,), "BitFlags": (0,), "Class": (0,),
                  "SerializeMap": (0, 0), "SerializePair": (0, 0)}


def field(name, type="U32", *params, container=STATIC, storage=PLAIN, flags=SAVE) -> Field:
    params = params or DEFAULT_PARAMS.get(type, ())
    return Field(name=name, type=type, params=tuple(params), flags=flags, container=container,
                 storage=storage)


def cls(name, *fields, class_hash=None) -> Class:
    return Class(class_id=class_id(name) if class_hash is None else class_hash, name=name,
                 fields=list(fields))


class Tables:
    """Class databases of the given records, and objects of their classes."""

    def __init__(self, table_of):
        self.table_of = table_of

    def __call__(self, *records, strings=()):
        return self.table_of(*records, strings=strings)

    def object(self, *fields, values=None, records=(), name="X"):
        """A created object of a class `name` with these fields, then given these attributes
        (or rid of them, for MISSING)."""
        obj = self(cls(name, *fields), *records).create_class(name)
        for key, value in (values or {}).items():
            if value is not MISSING:
                setattr(obj, key, value)
            elif hasattr(obj, key):
                delattr(obj, key)
        return obj


@pytest.fixture
def tables(table_of):
    return Tables(table_of)


__all__ = ["BitFlags", "Class", "Enum", "Field", "Float", "Int", "Str", "MISSING", "SAVE", "PLAIN", "POINTER", "SHARED",
           "STATIC", "VECTOR", "LIST", "Tables", "class_id", "cls", "field", "tables"]
