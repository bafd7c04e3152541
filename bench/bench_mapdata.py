"""Times the map-data readers and their JSON text, and prints three ratios per file kind:

  parse_poi(path).to_json() / a straightforward pure-Python reader of the same file (struct,
  then json.dumps(indent=2)): target at most 0.025;
  parse_nav(path).to_json() / the same for navigation files: target at most 0.035;
  to_json() of a parsed file / orjson.dumps(tree, option=OPT_INDENT_2) of the equal dict tree,
  whose text is byte-identical: target at most 0.8 (skipped when orjson is not installed).

Each call is timed until its result has been released; the rounds are interleaved and the best
round of each call counts.

    python3 bench/bench_mapdata.py [--goals N] [--nodes N] [--rounds N]
"""

import argparse
import json
import math
import statistics
import struct
import sys
import tempfile
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

import qzclass  # noqa: E402

try:
    import orjson
except ImportError:  # the third ratio needs it
    orjson = None
from mapdata_writers import (Goal, GoalAdjectives, InteractiveGoal, NavNode,  # noqa: E402
                             Teleporter, TeleporterGroup, ZoneMob, nav_file, poi_data,
                             zone_nav_data)


def orv_hash(text: bytes) -> int:
    h, s = 0, 0
    for b in text:
        v = b - 32
        h ^= (v << s) & 0xFFFFFFFF
        if s >= 25:
            h ^= (v >> (32 - s)) & 0xFFFFFFFF
        s = (s + 5) % 32
    h = h - (1 << 32) if h & 0x80000000 else h
    return abs(h)


def f32(v: float):
    return v if math.isfinite(v) else None


# The pure-Python readers.

class Cursor:
    def __init__(self, data: bytes):
        self.data, self.pos = data, 0

    def unpack(self, fmt: struct.Struct):
        if self.pos + fmt.size > len(self.data):
            raise OSError("failed to fill whole buffer")
        values = fmt.unpack_from(self.data, self.pos)
        self.pos += fmt.size
        return values

    def string(self) -> str:
        (n,) = self.unpack(U32)
        if self.pos + n > len(self.data):
            raise OSError("failed to fill whole buffer")
        text = self.data[self.pos:self.pos + n].decode("utf-8")
        self.pos += n
        return text


U16, U32, U64 = struct.Struct("<H"), struct.Struct("<I"), struct.Struct("<Q")
GOAL = struct.Struct("<QBHQfffBB")
VEC = struct.Struct("<fff")
KEY_COUNT = struct.Struct("<II")
ID_COUNT = struct.Struct("<QI")


def python_poi_json(path: str) -> str:
    c = Cursor(Path(path).read_bytes())
    zone_names = [c.string() for _ in range(c.unpack(U32)[0])]
    names = {}
    for name in zone_names:
        names[orv_hash(name.encode())] = name
    goals = []
    for _ in range(c.unpack(U32)[0]):
        gid, nqh, zid, tid, x, y, z, inter, coll = c.unpack(GOAL)
        goals.append({"goal_id": gid, "no_quest_helper": nqh != 0, "zone_id": zid,
                      "zone_name": zone_names[zid] if zid < len(zone_names) else "",
                      "template_id": tid, "location": [f32(x), f32(y), f32(z)],
                      "interactable": inter != 0, "collectable": coll != 0})
    interactive = []
    for _ in range(c.unpack(U32)[0]):
        zone_key, m = c.unpack(KEY_COUNT)
        interactive.append({"zone_key": zone_key, "zone_object": None,
                            "template_ids": [c.unpack(U64)[0] for _ in range(m)]})
    teleporters = []
    for _ in range(c.unpack(U32)[0]):
        zone_key, m = c.unpack(KEY_COUNT)
        group = []
        for _ in range(m):
            destination = c.string()
            group.append({"destination": destination, "position": [f32(v) for v in c.unpack(VEC)]})
        teleporters.append({"zone_key": zone_key, "zone_object": None, "teleporters": group})
    for group in teleporters:
        for t in group["teleporters"]:
            names.setdefault(orv_hash(t["destination"].encode()), t["destination"])
    for record in interactive + teleporters:
        record["zone_object"] = names.get(record["zone_key"])
    adjectives = []
    for _ in range(c.unpack(U32)[0]):
        gid, m = c.unpack(ID_COUNT)
        adjectives.append({"goal_id": gid, "adjectives": [c.unpack(U32)[0] for _ in range(m)]})
    mobs = []
    for _ in range(c.unpack(U32)[0]):
        (zone_key,) = c.unpack(U32)
        mobs.append({"zone_key": zone_key, "zone_object": names.get(zone_key),
                     "mob_nif": c.string()})
    return json.dumps({"zone_names": zone_names, "goals": goals, "interactive_goals": interactive,
                       "teleporters": teleporters, "goal_adjectives": adjectives,
                       "zone_mobs": mobs}, indent=2, ensure_ascii=False)


NODE = struct.Struct("<fffH")
EDGE = struct.Struct("<HH")


def python_nav_json(path: str) -> str:
    data = zlib.decompressobj().decompress(Path(path).read_bytes())
    if len(data) < 8 or not any(data):
        return json.dumps({"format": "zone_nav", "nodes": [], "edges": []}, indent=2)
    c = Cursor(data)
    if data[0:2] == data[2:4]:
        raise NotImplementedError("the benchmark writes zone_nav graphs")
    c.pos = 2
    nodes = []
    for _ in range(c.unpack(U32)[0]):
        x, y, z, node_id = c.unpack(NODE)
        nodes.append({"id": node_id, "x": f32(x), "y": f32(y), "z": f32(z)})
    edges = []
    for _ in range(c.unpack(U32)[0]):
        a, b = c.unpack(EDGE)
        edges.append({"from_node": a, "to_node": b})
    return json.dumps({"format": "zone_nav", "nodes": nodes, "edges": edges}, indent=2)


# The files.

def big_poi(goals: int) -> bytes:
    zones = [f"Zone {i} of the Western Reach" for i in range(400)]
    destinations = [f"Gate {i}" for i in range(300)]
    return poi_data(
        zone_names=zones,
        goals=[Goal(10**12 + i, i % 450, 5_000_000 + i, (i * 0.37, -i / 7.0, 12.5 + i % 100),
                    i % 3 == 0, i % 5 == 0, i % 7 == 0) for i in range(goals)],
        interactive_goals=[InteractiveGoal(orv_hash(zones[i % 400].encode()), [i, i + 1, i + 2])
                           for i in range(goals // 50)],
        teleporters=[TeleporterGroup(orv_hash(zones[i].encode()),
                                     [Teleporter(destinations[(i + k) % 300], (k, i, 0.25))
                                      for k in range(3)]) for i in range(300)],
        goal_adjectives=[GoalAdjectives(10**12 + i, [i % 13, i % 17]) for i in range(goals // 5)],
        zone_mobs=[ZoneMob(orv_hash(destinations[i % 300].encode()), f"mobs\\mob_{i}.nif")
                   for i in range(goals // 50)],
    )


def big_nav(nodes: int) -> bytes:
    graph = [NavNode(i * 0.5, -i * 0.25, (i % 1000) / 3.0, i & 0xFFFF) for i in range(nodes)]
    edges = [(i & 0xFFFF, (i * 7 + 1) & 0xFFFF) for i in range(nodes * 2)]
    return nav_file(zone_nav_data(graph, edges, first=1))


def timed(run) -> float:
    """One call, timed until its result has been released."""
    start = time.perf_counter()
    result = run()
    del result
    return time.perf_counter() - start


def as_f32(text: str) -> float:
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def spread(samples: list) -> str:
    """How far the median round is from the best one."""
    return f"{(statistics.median(samples) / min(samples) - 1) * 100:.0f}%"


def compare(label: str, parse, python, path: str, target: float, rounds: int) -> None:
    native = lambda: parse(path).to_json()  # noqa: E731
    # The native text has the shortest digits of each f32, the Python one those of its double.
    same = json.loads(native(), parse_float=as_f32) == json.loads(python(path), parse_float=as_f32)
    assert same, f"{label}: the two readers disagree"
    parsed = parse(path)
    text = parsed.to_json()
    # The tree of the text holds the doubles nearest the f32 digits, which print the same.
    tree = json.loads(text)
    calls = {"native": native, "python": lambda: python(path), "to_json": parsed.to_json}
    if orjson is not None:
        assert orjson.dumps(tree, option=orjson.OPT_INDENT_2).decode() == text, \
            f"{label}: orjson writes another text"
        calls["orjson"] = lambda: orjson.dumps(tree, option=orjson.OPT_INDENT_2)
    # Interleaved rounds: every call meets the same spells of load.
    times = {name: [] for name in calls}
    for _ in range(rounds):
        for name, call in calls.items():
            times[name].append(timed(call))
    best = {name: min(samples) for name, samples in times.items()}
    print(f"{label}: parse + to_json {best['native'] * 1e3:.1f} ms, pure Python "
          f"{best['python'] * 1e3:.0f} ms, ratio {best['native'] / best['python']:.4f} "
          f"(target <= {target}), spread {spread(times['native'])} / {spread(times['python'])}")
    if orjson is None:
        print(f"{label}: orjson is not installed; to_json {best['to_json'] * 1e3:.1f} ms")
        return
    print(f"{label}: to_json {best['to_json'] * 1e3:.1f} ms, orjson {best['orjson'] * 1e3:.1f} ms, "
          f"ratio {best['to_json'] / best['orjson']:.3f} (target <= 0.8), spread "
          f"{spread(times['to_json'])} / {spread(times['orjson'])}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--goals", type=int, default=300_000)
    parser.add_argument("--nodes", type=int, default=300_000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        poi_path, nav_path = str(Path(tmp) / "poi.dat"), str(Path(tmp) / "zone.nav")
        Path(poi_path).write_bytes(big_poi(args.goals))
        Path(nav_path).write_bytes(big_nav(args.nodes))
        compare(f"poi ({args.goals} goals)", qzclass.parse_poi, python_poi_json, poi_path, 0.025,
                args.rounds)
        compare(f"nav ({args.nodes} nodes, {2 * args.nodes} edges)", qzclass.parse_nav,
                python_nav_json, nav_path, 0.035, args.rounds)


if __name__ == "__main__":
    main()
