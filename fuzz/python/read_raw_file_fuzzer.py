"""Fuzzes `QZBinaryFileReader.read_raw_file` with object records (after one byte of options and
control; see reads.py), each result exported both ways."""

import sys

import atheris

import reads


def one_input(data: bytes) -> None:
    reads.run(data, raw=True)


if __name__ == "__main__":
    atheris.Setup(sys.argv, one_input)
    atheris.Fuzz()
