"""Writers of the two map-data formats: navigation graphs and points-of-interest files.

Texts may be given as str (written as UTF-8) or as bytes (written as they are, so that a
fixture can hold invalid UTF-8). Numbers are packed little-endian.
"""

import struct
import zlib
from typing import NamedTuple, Sequence

from zlib_streams import repeated_stream


def _text(value) -> bytes:
    return value.encode("utf-8") if isinstance(value, str) else bytes(value)


def _string(value) -> bytes:
    raw = _text(value)
    return struct.pack("<I", len(raw)) + raw


# Navigation files: one zlib stream around the graph.

class NavNode(NamedTuple):
    x: float
    y: float
    z: float
    id: int


def zone_nav_data(nodes: Sequence[NavNode], edges: Sequence[tuple[int, int]], first: int = 0,
                  rest: bytes = b"") -> bytes:
    """The inflated `zone_nav` layout; edges are (from_node, to_node). `first` is the leading
    u16, which the reader does not interpret but compares with the one after it."""
    out = [struct.pack("<HI", first, len(nodes))]
    out += [struct.pack("<fffH", *node) for node in nodes]
    out.append(struct.pack("<I", len(edges)))
    out += [struct.pack("<HH", a, b) for a, b in edges]
    out.append(rest)
    return b"".join(out)


def zone_map_data(names: Sequence, edges: Sequence[tuple[int, int]],
                  name_indices: Sequence[int] | None = None, filler: int = 0xAB,
                  rest: bytes = b"") -> bytes:
    """The inflated `zone_map` layout, one node per zone name; edges are (from_node, to_node)
    and stored to_node first. The bytes the reader skips are set to `filler`."""
    if name_indices is None:
        name_indices = range(100, 100 + len(names))
    skipped = bytes([filler])
    out = [struct.pack("<HH", len(names), len(names))]
    out += [struct.pack("<I", idx) + skipped * 10 for idx in name_indices]
    out.append(skipped * 2 + struct.pack("<H", len(edges)))
    out += [struct.pack("<HH", b, a) for a, b in edges]
    out.append(skipped * 6)
    out += [_string(name) for name in names]
    out.append(rest)
    return b"".join(out)


def nav_file(data: bytes) -> bytes:
    """A whole navigation file: the data as one zlib stream."""
    return zlib.compress(data)


def repeated_nav_file(block: bytes, count: int) -> bytes:
    """A navigation file whose data is `block` `count` times over."""
    return repeated_stream(block, count)


# Points-of-interest files: six counted sections, not compressed.

class Goal(NamedTuple):
    goal_id: int
    zone_id: int
    template_id: int = 0
    location: tuple[float, float, float] = (0.0, 0.0, 0.0)
    no_quest_helper: bool = False
    interactable: bool = False
    collectable: bool = False


class InteractiveGoal(NamedTuple):
    zone_key: int
    template_ids: Sequence[int] = ()


class Teleporter(NamedTuple):
    destination: object  # str or bytes
    position: tuple[float, float, float] = (0.0, 0.0, 0.0)


class TeleporterGroup(NamedTuple):
    zone_key: int
    teleporters: Sequence[Teleporter] = ()


class GoalAdjectives(NamedTuple):
    goal_id: int
    adjectives: Sequence[int] = ()


class ZoneMob(NamedTuple):
    zone_key: int
    mob_nif: object  # str or bytes


def _goal(g: Goal) -> bytes:
    return struct.pack("<QBHQfffBB", g.goal_id, g.no_quest_helper, g.zone_id, g.template_id,
                       *g.location, g.interactable, g.collectable)


def _interactive(g: InteractiveGoal) -> bytes:
    return struct.pack(f"<II{len(g.template_ids)}Q", g.zone_key, len(g.template_ids),
                       *g.template_ids)


def _group(g: TeleporterGroup) -> bytes:
    return struct.pack("<II", g.zone_key, len(g.teleporters)) + b"".join(
        _string(t.destination) + struct.pack("<fff", *t.position) for t in g.teleporters)


def _adjectives(a: GoalAdjectives) -> bytes:
    return struct.pack(f"<QI{len(a.adjectives)}I", a.goal_id, len(a.adjectives), *a.adjectives)


def _mob(m: ZoneMob) -> bytes:
    return struct.pack("<I", m.zone_key) + _string(m.mob_nif)


def _section(records, write) -> bytes:
    return struct.pack("<I", len(records)) + b"".join(write(r) for r in records)


def poi_data(zone_names: Sequence = (), goals: Sequence[Goal] = (),
             interactive_goals: Sequence[InteractiveGoal] = (),
             teleporters: Sequence[TeleporterGroup] = (),
             goal_adjectives: Sequence[GoalAdjectives] = (),
             zone_mobs: Sequence[ZoneMob] = ()) -> bytes:
    """A whole points-of-interest file."""
    return b"".join([
        _section(zone_names, _string),
        _section(goals, _goal),
        _section(interactive_goals, _interactive),
        _section(teleporters, _group),
        _section(goal_adjectives, _adjectives),
        _section(zone_mobs, _mob),
    ])
