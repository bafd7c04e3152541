import itertools
import logging
import os
import sys
import threading

import pytest

# The module asks a logger which levels it enables once, at its first record: set the levels
# before anything is read.
logging.getLogger("qzclass.classes.xml").setLevel(logging.DEBUG)

sys.path.insert(0, os.path.dirname(__file__))

import qzclass  # noqa: E402


@pytest.fixture
def records(caplog):
    """The (level, logger, text) of every record, filled as the test runs."""
    caplog.set_level(logging.DEBUG)

    def get(logger="qzclass.classes.xml"):
        return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == logger]

    return get


class FileParser:
    """Writes the bytes of a whole file and parses it with one of the module's parse functions."""

    def __init__(self, parse_function, path):
        self.parse_function, self.path = parse_function, path

    def __call__(self, file_bytes: bytes):
        self.path.write_bytes(file_bytes)
        return self.parse_function(str(self.path))

    def error(self, file_bytes: bytes) -> str:
        """The text of the failure, which must be OSError itself."""
        with pytest.raises(OSError) as info:
            self(file_bytes)
        assert type(info.value) is OSError
        return str(info.value)


@pytest.fixture
def file_parser(tmp_path):
    return lambda parse_function: FileParser(parse_function, tmp_path / "input")


@pytest.fixture
def table_of(tmp_path):
    """Loads a class database made of the given records (see cdb_writer.Db)."""
    from cdb_writer import Db

    numbers = itertools.count()

    def load(*records, mode=0, strings=()):
        path = tmp_path / f"defs{next(numbers)}.cdb"
        return qzclass.load_classes(Db(mode, strings).add(*records).write(path))

    return load


# Set by the runner of the suite against a sanitized build. Its frames are larger (guard zones
# around every local), so a thread's stack must be larger to hold the same depth; and it holds
# freed memory back on purpose and makes every block larger, so a rise of resident memory says
# nothing about the module there.
SANITIZED = os.environ.get("QZ_TEST_SANITIZED") == "1"
STACK_SCALE = 8 if SANITIZED else 1
MEMORY_MEASURED = not SANITIZED


def on_small_stack(run, size=512 * 1024):
    """Runs `run` on a new thread whose stack is `size` bytes, and waits for it."""
    old = threading.stack_size(size * STACK_SCALE)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
