import json
import random
import struct
import subprocess
import sys
import zlib

import pytest

import qzclass
from conftest import MEMORY_MEASURED
from mapdata_writers import NavNode, nav_file, repeated_nav_file, zone_map_data, zone_nav_data
from zlib_streams import stream_with_empty_blocks

EOF_TEXT = "failed to fill whole buffer"
EMPTY_JSON = '{\n  "format": "zone_nav",\n  "nodes": [],\n  "edges": []\n}'


@pytest.fixture
def parse(file_parser):
    return file_parser(qzclass.parse_nav)


def test_zone_nav_json_text(parse):
    nodes = [NavNode(1.5, -2.0, float("nan"), 7), NavNode(0.1, 1e13, 1e-7, 65535)]
    nav = parse(nav_file(zone_nav_data(nodes, [(1, 2), (65535, 0)], first=9)))
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_nav", 2, 2)
    assert nav.to_json() == """{
  "format": "zone_nav",
  "nodes": [
    {
      "id": 7,
      "x": 1.5,
      "y": -2.0,
      "z": null
    },
    {
      "id": 65535,
      "x": 0.1,
      "y": 1e+13,
      "z": 1e-7
    }
  ],
  "edges": [
    {
      "from_node": 1,
      "to_node": 2
    },
    {
      "from_node": 65535,
      "to_node": 0
    }
  ]
}"""


def test_zone_map_json_text(parse):
    names = ['Quote " and \\ slash', "Über ✓", b"bad\xff\xc3", "tab\t\x01"]
    nav = parse(nav_file(zone_map_data(names, [(1, 2)], name_indices=[0, 4294967295, 5, 6])))
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_map", 4, 1)
    assert nav.to_json() == """{
  "format": "zone_map",
  "nodes": [
    {
      "index": 0,
      "zone_name_idx": 0,
      "zone_name": "Quote \\" and \\\\ slash"
    },
    {
      "index": 1,
      "zone_name_idx": 4294967295,
      "zone_name": "Über ✓"
    },
    {
      "index": 2,
      "zone_name_idx": 5,
      "zone_name": "bad\ufffd\ufffd"
    },
    {
      "index": 3,
      "zone_name_idx": 6,
      "zone_name": "tab\\t\\u0001"
    }
  ],
  "edges": [
    {
      "from_node": 1,
      "to_node": 2
    }
  ]
}"""


@pytest.mark.parametrize("data", [b"", b"\x01" * 7, bytes(8), bytes(1000)],
                         ids=["nothing", "seven bytes", "eight zeros", "many zeros"])
def test_short_or_zero_data_is_an_empty_zone_nav_graph(parse, data):
    nav = parse(nav_file(data))
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_nav", 0, 0)
    assert nav.to_json() == EMPTY_JSON


def test_edge_order_follows_the_layout(parse):
    # The same edge bytes 01 00 02 00 in both layouts.
    nav_data = zone_nav_data([], [(1, 2)], first=1)
    map_data = zone_map_data([], [(2, 1)])
    assert nav_data[-4:] == map_data[8:12] == bytes([1, 0, 2, 0])
    edges = {}
    for data in (nav_data, map_data):
        nav = parse(nav_file(data))
        edges[nav.format] = json.loads(nav.to_json())["edges"]
    assert edges == {"zone_nav": [{"from_node": 1, "to_node": 2}],
                     "zone_map": [{"from_node": 2, "to_node": 1}]}


@pytest.mark.parametrize("first, expected", [(1, ("zone_map", 1, 0)), (2, ("zone_nav", 1, 0))])
def test_layout_is_chosen_by_the_first_two_u16(parse, first, expected):
    # With one node, a leading u16 of 1 equals the low half of the node count, so this
    # zone_nav graph reads as a zone_map one; the trailing bytes let that reading finish.
    data = zone_nav_data([NavNode(0.0, 0.0, 0.0, 3)], [], first=first, rest=bytes(10))
    nav = parse(nav_file(data))
    assert (nav.format, nav.node_count, nav.edge_count) == expected


def test_smallest_zone_map_graph(parse):
    data = zone_map_data([], [])
    assert len(data) == 14
    nav = parse(nav_file(data))
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_map", 0, 0)
    assert parse.error(nav_file(data[:13])) == EOF_TEXT


def full_graphs():
    nodes = [NavNode(i * 1.5, -i, i / 3, i) for i in range(4)]
    return {
        "zone_nav": zone_nav_data(nodes, [(0, 1), (1, 2), (2, 3)], first=77),
        "zone_map": zone_map_data(["Alpha", "Béta", "", "Delta"], [(0, 1), (3, 2)]),
    }


@pytest.mark.parametrize("layout", ["zone_nav", "zone_map"])
def test_every_truncation_fails(parse, layout):
    data = full_graphs()[layout]
    assert parse(nav_file(data)).format == layout
    for cut in range(8, len(data)):
        assert parse.error(nav_file(data[:cut])) == EOF_TEXT, cut


@pytest.mark.parametrize("data", [
    zone_nav_data([], [])[:2] + struct.pack("<I", 0xFFFFFFFF) + bytes(8),
    zone_nav_data([], [])[:-4] + struct.pack("<I", 0xFFFFFFFF),
    zone_map_data([""], [])[:-4] + struct.pack("<I", 0xFFFFFFFF),
    zone_map_data(["x"], [])[:20] + struct.pack("<H", 0xFFFF),
], ids=["node count", "edge count", "name length", "zone_map edge count"])
def test_hostile_counts_fail_at_once(parse, data):
    assert parse.error(nav_file(data)) == EOF_TEXT


def test_trailing_data_is_ignored(parse):
    data = full_graphs()["zone_map"]
    expected = parse(nav_file(data)).to_json()
    assert parse(nav_file(data + b"more data")).to_json() == expected
    assert parse(nav_file(data) + b"after the stream").to_json() == expected


def test_cut_short_stream_is_what_it_inflated_to(parse):
    data = full_graphs()["zone_nav"]
    expected = parse(nav_file(data)).to_json()
    # Without its check value, and flushed but never finished.
    assert parse(nav_file(data)[:-4]).to_json() == expected
    unfinished = zlib.compressobj()
    stream = unfinished.compress(data) + unfinished.flush(zlib.Z_SYNC_FLUSH)
    assert parse(stream).to_json() == expected
    # A header alone, or nothing at all, inflates to nothing.
    assert parse(nav_file(data)[:2]).to_json() == EMPTY_JSON
    assert parse(b"").to_json() == EMPTY_JSON
    # Cut inside the graph: the data is short, not the stream.
    assert parse.error(stream[:len(stream) // 2]) == EOF_TEXT


@pytest.mark.parametrize("layout", ["zone_nav", "zone_map"])
@pytest.mark.parametrize("cut", [0, 11], ids=["before the data", "inside a record"])
def test_empty_blocks_in_the_stream_are_passed_over(parse, layout, cut):
    # Each run of them is more input than the inflater is given at a time.
    data = full_graphs()[layout]
    expected = parse(nav_file(data)).to_json()
    stream = stream_with_empty_blocks([data[:cut], data[cut:]], 10_000)
    assert parse(stream).to_json() == expected


def test_corrupt_streams(parse):
    good = nav_file(full_graphs()["zone_map"])
    bad_check = good[:-1] + bytes([good[-1] ^ 1])
    bad_data = good[:2] + b"\xff" * 8 + good[10:]
    for stream in (b"\x00\x01\x02\x03", bad_check, bad_data):
        assert parse.error(stream) == "corrupt deflate stream"


def test_large_graph_inflates_in_one_pass(parse):
    nodes = [NavNode(float(i), 0.5, -1.0, i & 0xFFFF) for i in range(200_000)]
    edges = [(i & 0xFFFF, (i + 1) & 0xFFFF) for i in range(100_000)]
    nav = parse(nav_file(zone_nav_data(nodes, edges, first=3)))
    assert (nav.node_count, nav.edge_count) == (200_000, 100_000)
    tree = json.loads(nav.to_json())
    assert tree["nodes"][199_999] == {"id": 199_999 & 0xFFFF, "x": 199999.0, "y": 0.5, "z": -1.0}


def test_a_graph_beyond_what_a_first_pass_keeps_is_read_whole(parse):
    names = ["a" * (20 << 20), "b" * (20 << 20), "c"]
    nav = parse(nav_file(zone_map_data(names, [(0, 2)])))
    tree = json.loads(nav.to_json())
    assert [node["zone_name"] for node in tree["nodes"]] == names
    assert tree["edges"] == [{"from_node": 0, "to_node": 2}]


# Parses argv[1] in a process of its own; prints the result and how far the peak of resident
# memory rose, in MiB.
PARSE_AND_MEASURE = """
import json, resource, sys
import qzclass
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    nav = qzclass.parse_nav(sys.argv[1])
    result = [nav.format, nav.node_count, nav.edge_count]
except OSError as error:
    result = str(error)
rise = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(json.dumps([result, rise // 1024]))
"""


@pytest.mark.parametrize("byte, damaged, result", [
    (0, False, ["zone_nav", 0, 0]),
    # A zone_map graph of 257 nodes, whose 16 MiB names run out after 63 of them.
    (1, False, EOF_TEXT),
    # The check value at the very end is checked all the same.
    (0, True, "corrupt deflate stream"),
])
def test_a_gibibyte_inflated_from_a_megabyte_costs_little_memory(tmp_path, byte, damaged,
                                                                 result):
    stream = repeated_nav_file(bytes([byte]) * (1 << 20), 1024)
    assert len(stream) < 1_100_000
    if damaged:
        stream = stream[:-1] + bytes([stream[-1] ^ 1])
    path = tmp_path / "bomb.nav"
    path.write_bytes(stream)
    done = subprocess.run([sys.executable, "-c", PARSE_AND_MEASURE, str(path)],
                          capture_output=True, text=True, check=True)
    got, rise_mib = json.loads(done.stdout)
    assert got == result
    assert rise_mib < 300 or not MEMORY_MEASURED


def test_random_damage_never_crashes(parse):
    rng = random.Random(1234)
    for data in full_graphs().values():
        for _ in range(150):
            damaged = bytearray(data)
            for _ in range(rng.randint(1, 4)):
                damaged[rng.randrange(len(damaged))] = rng.randrange(256)
            stream = bytearray(nav_file(bytes(damaged)))
            if rng.random() < 0.5:
                stream[rng.randrange(len(stream))] ^= 1 << rng.randrange(8)
            stream = stream[:rng.randint(0, len(stream))] if rng.random() < 0.3 else stream
            try:
                nav = parse(bytes(stream))
            except OSError:
                continue
            json.loads(nav.to_json())


@pytest.mark.parametrize("parse_function", [qzclass.parse_nav, qzclass.parse_poi])
def test_read_failures_are_plain_oserror(tmp_path, parse_function):
    (tmp_path / "present").write_bytes(b"")
    for path, ending in [(tmp_path / "missing", "(os error 2)"), (tmp_path, ""),
                         (str(tmp_path / "present") + "\0hidden", "unexpected NUL byte")]:
        with pytest.raises(OSError) as info:
            parse_function(str(path))
        assert type(info.value) is OSError
        assert str(info.value).endswith(ending)
    for wrong in (5, b"poi.dat"):
        with pytest.raises(TypeError, match="^argument 'path': '(int|bytes)' object cannot be"):
            parse_function(wrong)


def test_python_surface(parse):
    assert qzclass.parse_nav.__text_signature__ == "(path)"
    assert qzclass.parse_nav.__doc__ is None
    assert qzclass.NavFile.to_json.__text_signature__ == "($self)"
    assert qzclass.NavFile.__doc__ == ""
    with pytest.raises(TypeError, match="^No constructor defined for NavFile$"):
        qzclass.NavFile()
    nav = parse(nav_file(b""))
    for name in ("format", "node_count", "edge_count"):
        assert getattr(qzclass.NavFile, name).__doc__ == ""
        with pytest.raises(AttributeError):
            setattr(nav, name, 1)
    names = qzclass.__all__
    assert names.index("hash_field_type") + 1 == names.index("parse_nav")
    assert names[names.index("Mode"):] == ["Mode", "NavFile", "PoiFile"]


@pytest.mark.parametrize("layout", ["zone_nav", "zone_map"])
def test_a_large_text_is_the_plain_rendering_of_its_records(parse, layout):
    # Megabytes of text; in the zone_map layout, names wider than ASCII first met far into it.
    count = 20000
    edges = [(i % 65536, (i * 7) % 65536) for i in range(2 * count)]
    if layout == "zone_nav":
        data = zone_nav_data([NavNode(i * 0.5, -0.25, 3.0, i % 65536) for i in range(count)],
                             edges, first=1)
        nodes = [{"id": i % 65536, "x": i * 0.5, "y": -0.25, "z": 3.0} for i in range(count)]
    else:
        names = [("Zone %d" % i) + ("", "\u00e9", "\u6f22", "\U0001F600")[4 * i // count]
                 for i in range(count)]
        data = zone_map_data(names, edges, name_indices=list(range(count)))
        nodes = [{"index": i, "zone_name_idx": i, "zone_name": name}
                 for i, name in enumerate(names)]
    tree = {"format": layout, "nodes": nodes,
            "edges": [{"from_node": a, "to_node": b} for a, b in edges]}
    text = parse(nav_file(data)).to_json()
    assert len(text) > 3_000_000
    assert text == json.dumps(tree, indent=2, ensure_ascii=False)
