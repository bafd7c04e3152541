"""The main job on sample data: hashes names, builds flags and value objects, prints them, and
parses a sample navigation file and points-of-interest file."""

import sys
from pathlib import Path

import qzclass


def main() -> None:
    for name in ["Player", "class ClientObject", "m_templateID"]:
        print(f"{name!r}: orv_hash={qzclass.orv_hash_string(name)} "
              f"light_hash={qzclass.light_hash_string(name)}")
    for mode in (qzclass.Mode.Orvane, qzclass.Mode.Tessik):
        field_id = qzclass.hash_field_type("m_position", "class Vector3D", mode)
        print(f"field id of m_position: class Vector3D in {mode}: {field_id}")

    flags = qzclass.FieldFlags("SAVE | COPY | PUBLIC") | qzclass.FieldFlags.transmit()
    print(flags, int(flags), ~flags)

    values = [
        qzclass.Vector3D(1.5, -2.0, 1e-7),
        qzclass.PointInt(3, -4),
        qzclass.RectFloat(0, 0, 640.5, 480),
        qzclass.Color(255, 128, 0, 255),
        qzclass.UUniqueID(range(16)),
        qzclass.Matrix3x3([[1, 0, 0], [0, 1, 0], [0, 0, 1]]),
    ]
    for value in values:
        print(f"{value}  {value!r}")

    map_files()


def map_files() -> None:
    """Writes a navigation graph and a points-of-interest file with the test suite's writers,
    then parses both."""
    root = Path(__file__).resolve().parent.parent
    sys.path.insert(0, str(root / "tests"))
    import mapdata_writers as w

    out = root / "sample_out"
    out.mkdir(exist_ok=True)
    nav_path = out / "harbor.nav"
    nodes = [w.NavNode(0.0, 0.0, 0.0, 1), w.NavNode(12.5, 0.0, -3.0, 2),
             w.NavNode(12.5, 8.0, -3.0, 3)]
    nav_path.write_bytes(w.nav_file(w.zone_nav_data(nodes, [(1, 2), (2, 3), (3, 1)], first=1)))
    nav = qzclass.parse_nav(str(nav_path))
    print(f"{nav_path.name}: format {nav.format}, {nav.node_count} nodes, {nav.edge_count} edges")

    poi_path = out / "poi.dat"
    harbor = qzclass.orv_hash_string("Harbor")
    poi_path.write_bytes(w.poi_data(
        zone_names=["Harbor", "Old Mill"],
        goals=[w.Goal(1001, 0, 5001, (1.5, 2.0, 0.25), interactable=True),
               w.Goal(1002, 1, 5002, (-4.0, 7.5, 1.0), collectable=True)],
        interactive_goals=[w.InteractiveGoal(harbor, [5001])],
        teleporters=[w.TeleporterGroup(harbor, [w.Teleporter("Old Mill", (10.0, 0.0, 2.0))])],
        goal_adjectives=[w.GoalAdjectives(1001, [3, 7])],
        zone_mobs=[w.ZoneMob(harbor, "mobs\\gull.nif")],
    ))
    poi = qzclass.parse_poi(str(poi_path))
    print(f"{poi_path.name}: {poi.zone_count} zones, {poi.goal_count} goals, "
          f"{poi.teleporter_zone_count} teleporter zones, {poi.zone_mob_count} zone mobs")


if __name__ == "__main__":
    main()
