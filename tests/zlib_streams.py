"""zlib streams of unusual shapes: far more data than is worth compressing in a test, and
blocks that hold nothing."""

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


# A stored block that is not the last, of no bytes: its header bits padded to a byte, then its
# length 0 and that length's complement.
EMPTY_STORED_BLOCK = b"\x00\x00\x00\xff\xff"


def stream_with_empty_blocks(parts: list[bytes], count: int) -> bytes:
    """A zlib stream of the parts joined, with `count` empty stored blocks before each part:
    an inflater passes over much input that gives no output."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = b""
    for part in parts:
        body += EMPTY_STORED_BLOCK * count + deflate.compress(part) + deflate.flush(zlib.Z_FULL_FLUSH)
    body += deflate.flush()
    return b"\x78\x01" + body + struct.pack(">I", zlib.adler32(b"".join(parts)))
