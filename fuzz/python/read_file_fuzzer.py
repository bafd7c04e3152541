"""Fuzzes `QZBinaryFileReader.read_file` with whole object files (after one control byte; see
reads.py), each result exported both ways."""

import sys

import atheris

import reads


def one_input(data: bytes) -> None:
    reads.run(data, raw=False)


if __name__ == "__main__":
    atheris.Setup(sys.argv, one_input)
    atheris.Fuzz()
