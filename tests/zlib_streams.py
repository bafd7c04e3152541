"""zlib streams of far more data than is worth compressing in a test."""

import struct
import zlib


def repeated_stream(block: bytes, count: int, head: bytes = b"") -> bytes:
    """A zlib stream of `head`, then `block` `count` times over, written without compressing it
    all: after a full flush the compressor starts afresh, so every flushed block comes out the
    same and is written once. Each block starts on a byte boundary of the stream."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    start = deflate.compress(head) + deflate.flush(zlib.Z_FULL_FLUSH) if head else b""
    flushed = deflate.compress(block) + deflate.flush(zlib.Z_FULL_FLUSH)
    last = deflate.compress(block) + deflate.flush()
    check = zlib.adler32(head)
    for _ in range(count):
        check = zlib.adler32(block, check)
    return b"\x78\xda" + start + flushed * (count - 1) + last + struct.pack(">I", check)
