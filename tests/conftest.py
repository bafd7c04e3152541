import pytest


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
