import json
import random
import struct
import subprocess
import sys

import pytest

import qzclass
from conftest import MEMORY_MEASURED
from mapdata_writers import (Goal, GoalAdjectives, InteractiveGoal, Teleporter, TeleporterGroup,
                             ZoneMob, poi_data)

EOF_TEXT = "failed to fill whole buffer"
key = qzclass.orv_hash_string


@pytest.fixture
def parse(file_parser):
    return file_parser(qzclass.parse_poi)


def sample_file() -> bytes:
    """One record or more in every section, and no trailing bytes."""
    return poi_data(
        zone_names=["Harbor", "Caf\u00e9 \"Nord\""],
        goals=[Goal(2**64 - 1, 1, template_id=42, location=(1.5, float("nan"), -1e-7),
                    no_quest_helper=True, collectable=True),
               Goal(7, 2, location=(0.1, 1e13, 0.0), interactable=True)],
        interactive_goals=[InteractiveGoal(key("Harbor"), [1, 2**63]),
                           InteractiveGoal(12345)],
        teleporters=[TeleporterGroup(key("Caf\u00e9 \"Nord\""),
                                     [Teleporter("Tower", (1.0, 2.0, 3.0))]),
                     TeleporterGroup(1)],
        goal_adjectives=[GoalAdjectives(9, [4294967295, 0]), GoalAdjectives(10)],
        zone_mobs=[ZoneMob(key("Tower"), "mobs\\tower.nif")],
    )


def test_json_text(parse):
    poi = parse(sample_file())
    counts = (poi.zone_count, poi.goal_count, poi.teleporter_zone_count, poi.zone_mob_count)
    assert counts == (2, 2, 2, 1)
    assert poi.to_json() == """{
  "zone_names": [
    "Harbor",
    "Café \\"Nord\\""
  ],
  "goals": [
    {
      "goal_id": 18446744073709551615,
      "no_quest_helper": true,
      "zone_id": 1,
      "zone_name": "Café \\"Nord\\"",
      "template_id": 42,
      "location": [
        1.5,
        null,
        -1e-7
      ],
      "interactable": false,
      "collectable": true
    },
    {
      "goal_id": 7,
      "no_quest_helper": false,
      "zone_id": 2,
      "zone_name": "",
      "template_id": 0,
      "location": [
        0.1,
        1e+13,
        0.0
      ],
      "interactable": true,
      "collectable": false
    }
  ],
  "interactive_goals": [
    {
      "zone_key": %d,
      "zone_object": "Harbor",
      "template_ids": [
        1,
        9223372036854775808
      ]
    },
    {
      "zone_key": 12345,
      "zone_object": null,
      "template_ids": []
    }
  ],
  "teleporters": [
    {
      "zone_key": %d,
      "zone_object": "Café \\"Nord\\"",
      "teleporters": [
        {
          "destination": "Tower",
          "position": [
            1.0,
            2.0,
            3.0
          ]
        }
      ]
    },
    {
      "zone_key": 1,
      "zone_object": null,
      "teleporters": []
    }
  ],
  "goal_adjectives": [
    {
      "goal_id": 9,
      "adjectives": [
        4294967295,
        0
      ]
    },
    {
      "goal_id": 10,
      "adjectives": []
    }
  ],
  "zone_mobs": [
    {
      "zone_key": %d,
      "zone_object": "Tower",
      "mob_nif": "mobs\\\\tower.nif"
    }
  ]
}""" % (key("Harbor"), key("Caf\u00e9 \"Nord\""), key("Tower"))


def test_empty_sections(parse):
    poi = parse(bytes(24))
    assert (poi.zone_count, poi.goal_count, poi.teleporter_zone_count, poi.zone_mob_count) == (
        0, 0, 0, 0)
    assert json.loads(poi.to_json()) == {
        "zone_names": [], "goals": [], "interactive_goals": [], "teleporters": [],
        "goal_adjectives": [], "zone_mobs": []}
    assert '"goals": [],\n' in poi.to_json()


def test_goal_zone_name_comes_from_the_list_by_zone_id(parse):
    goals = [Goal(1, 0), Goal(2, 1), Goal(3, 2), Goal(4, 65535)]
    tree = json.loads(parse(poi_data(zone_names=["A", "B"], goals=goals)).to_json())
    assert [g["zone_name"] for g in tree["goals"]] == ["A", "B", "", ""]


def test_goals_of_a_zone_name_of_megabytes_are_written_whole(parse):
    # One goal's text then outgrows the room asked for many goals at once; every quote and
    # control character of the name takes several bytes in the text.
    names = ['"\x01' * (300 << 10), "B"]
    goals = [Goal(i, i % 3, location=(i * 0.5, -1.5, 0.0)) for i in range(5)]
    tree = {
        "zone_names": names,
        "goals": [{"goal_id": g.goal_id, "no_quest_helper": False, "zone_id": g.zone_id,
                   "zone_name": names[g.zone_id] if g.zone_id < 2 else "",
                   "template_id": 0, "location": list(g.location),
                   "interactable": False, "collectable": False} for g in goals],
        "interactive_goals": [], "teleporters": [], "goal_adjectives": [], "zone_mobs": [],
    }
    text = parse(poi_data(zone_names=names, goals=goals)).to_json()
    assert json.loads(text) == tree
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)


# Makes the text of argv[1] in a process of its own; prints its size and how far the peak of
# resident memory rose meanwhile, in MiB.
TEXT_AND_MEASURE = """
import json, resource, sys
import qzclass
poi = qzclass.parse_poi(sys.argv[1])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
text = poi.to_json()
rise = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(json.dumps([len(text) >> 20, rise // 1024]))
"""


def test_a_large_text_is_not_held_twice(tmp_path):
    """The text goes into the str as it is written: the peak rises by about the str alone."""
    path = tmp_path / "poi.dat"
    goals = [Goal(i, 0) for i in range(1000)]
    path.write_bytes(poi_data(zone_names=["z" * (64 << 10)], goals=goals))
    done = subprocess.run([sys.executable, "-c", TEXT_AND_MEASURE, str(path)],
                          capture_output=True, text=True, check=True, timeout=60)
    text_mib, rise_mib = json.loads(done.stdout)
    assert text_mib >= 60
    assert rise_mib < 1.3 * text_mib or not MEMORY_MEASURED


def zone_objects(tree) -> dict:
    return {section: [r["zone_object"] for r in tree[section]]
            for section in ("interactive_goals", "teleporters", "zone_mobs")}


def test_name_map_precedence(parse):
    # A trailing blank leaves the hash unchanged, so "X" and "X " share a key.
    assert key("Harbor") == key("Harbor ")
    file_bytes = poi_data(
        zone_names=["Harbor", "Harbor ", "Castle "],
        teleporters=[TeleporterGroup(key("Mill"), [Teleporter("Castle"), Teleporter("Mill")]),
                     TeleporterGroup(key("Harbor"), [Teleporter("Mill "), Teleporter("Harbor")])],
        interactive_goals=[InteractiveGoal(key("Harbor")), InteractiveGoal(key("Mill")),
                           InteractiveGoal(key("Nowhere"))],
        zone_mobs=[ZoneMob(key("Castle"), "a"), ZoneMob(key("Mill "), "b"), ZoneMob(0, "c")],
    )
    assert zone_objects(json.loads(parse(file_bytes).to_json())) == {
        # The later of two zone names with one hash; an unknown key gives null.
        "interactive_goals": ["Harbor ", "Mill", None],
        # Destinations fill gaps only, and the first of them stays.
        "teleporters": ["Mill", "Harbor "],
        # A zone name beats a destination of the same hash.
        "zone_mobs": ["Castle ", "Mill", None],
    }


@pytest.mark.parametrize("text, message", [
    (b"ab\xffcd", "invalid utf-8 sequence of 1 bytes from index 2"),
    (b"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"),
    (b"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"ok\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 2"),
])
@pytest.mark.parametrize("section", ["zone name", "destination", "mob_nif"])
def test_invalid_utf8_fails_the_read(parse, section, text, message):
    fields = {
        "zone name": dict(zone_names=["fine", text]),
        "destination": dict(teleporters=[TeleporterGroup(1, [Teleporter(text)])]),
        "mob_nif": dict(zone_mobs=[ZoneMob(1, text)]),
    }[section]
    assert parse.error(poi_data(**fields)) == message


def test_every_truncation_fails(parse):
    data = sample_file()
    for cut in range(len(data)):
        assert parse.error(data[:cut]) == EOF_TEXT, cut
    assert parse(data + b"trailing").to_json() == parse(data).to_json()


HUGE = struct.pack("<I", 0xFFFFFFFF)


@pytest.mark.parametrize("data", [
    HUGE,
    bytes(4) + HUGE + bytes(16),
    struct.pack("<I", 1) + HUGE + bytes(40),
    bytes(8) + struct.pack("<II", 1, 5) + HUGE + bytes(40),
    bytes(12) + struct.pack("<III", 1, 5, 0x20000000) + bytes(40),
    bytes(12) + struct.pack("<III", 1, 5, 1) + HUGE + bytes(40),
    bytes(16) + struct.pack("<IQ", 1, 5) + HUGE + bytes(40),
    bytes(20) + struct.pack("<II", 1, 5) + HUGE + bytes(40),
    bytes(20) + HUGE + bytes(40),
], ids=["zone names", "goals", "name length", "template ids", "teleporters",
        "destination length", "adjectives", "mob_nif length", "zone mobs"])
def test_hostile_counts_fail_at_once(parse, data):
    assert parse.error(data) == EOF_TEXT


def test_random_damage_never_crashes(parse):
    rng = random.Random(99)
    data = sample_file()
    for _ in range(400):
        damaged = bytearray(data)
        for _ in range(rng.randint(1, 3)):
            damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        damaged = damaged[:rng.randint(0, len(damaged))] if rng.random() < 0.3 else damaged
        try:
            poi = parse(bytes(damaged))
        except OSError:
            continue
        json.loads(poi.to_json())


def test_python_surface(parse):
    assert qzclass.parse_poi.__text_signature__ == "(path)"
    assert qzclass.parse_poi.__doc__ == (
        "Parse a `poi.dat` file and return a :class:`PoiFile` object.")
    assert qzclass.PoiFile.to_json.__text_signature__ == "($self)"
    assert qzclass.PoiFile.to_json.__doc__ == (
        "Return the full parsed data as a pretty-printed JSON string.")
    assert qzclass.PoiFile.__doc__ == ""
    with pytest.raises(TypeError, match="^No constructor defined for PoiFile$"):
        qzclass.PoiFile()
    poi = parse(bytes(24))
    for name in ("zone_count", "goal_count", "teleporter_zone_count", "zone_mob_count"):
        assert getattr(qzclass.PoiFile, name).__doc__ == ""
        with pytest.raises(AttributeError):
            setattr(poi, name, 1)
    assert not hasattr(poi, "interactive_goal_count")
    names = qzclass.__all__
    assert names.index("parse_nav") + 1 == names.index("parse_poi")


def test_a_large_text_is_the_plain_rendering_of_its_records(parse):
    # Megabytes of text, with names of one, two and four bytes a character first met far into
    # it, each written for thousands of goals.
    names = ["Plain", "Caf\u00e9", "\u6f22\u5b57", "Emoji \U0001F600"]
    count = 12000
    goals = [Goal(i, (i * len(names)) // count, template_id=2**40 + i,
                  location=(i * 0.5, -0.25, 3.0), interactable=i % 2 == 0)
             for i in range(count)]
    mobs = [ZoneMob(key(name), name * 40) for name in names]
    tree = {
        "zone_names": names,
        "goals": [{"goal_id": g.goal_id, "no_quest_helper": False, "zone_id": g.zone_id,
                   "zone_name": names[g.zone_id], "template_id": g.template_id,
                   "location": list(g.location), "interactable": g.interactable,
                   "collectable": False} for g in goals],
        "interactive_goals": [],
        "teleporters": [],
        "goal_adjectives": [{"goal_id": i, "adjectives": list(range(i % 50))}
                            for i in range(2000)],
        "zone_mobs": [{"zone_key": m.zone_key, "zone_object": name, "mob_nif": m.mob_nif}
                      for m, name in zip(mobs, names)],
    }
    poi = parse(poi_data(zone_names=names, goals=goals,
                         goal_adjectives=[GoalAdjectives(i, range(i % 50)) for i in range(2000)],
                         zone_mobs=mobs))
    text = poi.to_json()
    assert len(text) > 3_000_000
    assert text == json.dumps(tree, indent=2, ensure_ascii=False)
