import logging
import os
import sys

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
