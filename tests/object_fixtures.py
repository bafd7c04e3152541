"""Reading object files made by the test writers against a class database made the same way."""

import logging

import pytest

import qzclass
from cdb_writer import Db

STATIC, VECTOR, LIST = 0, 1, 2
PLAIN, POINTER, SHARED = 0, 1, 2
DESERIALIZE = "qzclass.bin_xml.deserialize"
# The record texts the decoder may write.
SHORT = "failed to fill whole buffer"


class Reading:
    """A reader over one database; writes each file's bytes and reads them back."""

    def __init__(self, tmp_path, db: Db):
        self.tmp_path = tmp_path
        self.table = qzclass.load_classes(db.write(tmp_path / "defs.cdb"))
        self.reader = qzclass.QZBinaryFileReader(self.table)
        self.count = 0

    def path(self, data: bytes) -> str:
        self.count += 1
        path = self.tmp_path / f"object{self.count}.bin"
        path.write_bytes(data)
        return str(path)

    def file(self, data: bytes):
        return self.reader.read_file(self.path(data))

    def raw(self, data: bytes, *options):
        return self.reader.read_raw_file(self.path(data), *options)

    def error(self, data: bytes, raw=False, *options) -> str:
        """The text of the failure, which must be OSError itself."""
        with pytest.raises(OSError) as info:
            self.raw(data, *options) if raw else self.file(data)
        assert type(info.value) is OSError
        return str(info.value)


@pytest.fixture
def reading(tmp_path):
    made = []

    def make(db: Db) -> Reading:
        made.append(tmp_path / f"reading{len(made)}")
        made[-1].mkdir()
        return Reading(made[-1], db)

    return make


@pytest.fixture
def warnings(caplog):
    """The texts of the decoder's records, in order, filled as the test runs."""
    caplog.set_level(logging.DEBUG, logger=DESERIALIZE)
    return lambda: [r.getMessage() for r in caplog.records if r.name == DESERIALIZE]


def attributes(obj) -> dict:
    """The instance dictionary of a read object, nested objects and lists as plain data."""
    return {k: plain(v) for k, v in obj.__dict__.items()}


VALUE_CLASSES = tuple(getattr(qzclass, n) for n in (
    "Vector3D", "PointFloat", "PointInt", "PointUInt", "RectFloat", "RectInt", "RectUInt",
    "SizeInt", "SizeFloat", "SizeUInt", "UUniqueID", "Color", "Matrix3x3"))


def plain(value):
    """Value objects as (class name, text), which compares by content."""
    if isinstance(value, list):
        return [plain(v) for v in value]
    if type(value).__name__ == "PyQZDynamicClass":
        return attributes(value)
    if isinstance(value, qzclass.UnknownClass):
        return ("UnknownClass", value.id(), value.data())
    if isinstance(value, VALUE_CLASSES):
        return (type(value).__name__, repr(value))
    return value
