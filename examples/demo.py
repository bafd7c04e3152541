"""The main job on sample data: converts the sample class definitions into class databases in
both modes, merges the client and server databases, loads the result and summarises it from the
module's own records; reads the sample object file with the merged definitions and creates an
object of the same class with its default values; hashes names, builds flags and value objects
and prints them; then parses the sample navigation and points-of-interest files."""

import logging
import pathlib
import re
import tempfile

import qzclass

EXAMPLES = pathlib.Path(__file__).resolve().parent
DEFS = EXAMPLES / "defs"
MAPS = EXAMPLES / "maps"
OBJECTS = EXAMPLES / "objects"

# The module asks a logger which levels it enables at the logger's first record and keeps the
# answer, so the level is set before anything is read.
definitions_log = logging.getLogger("qzclass.classes.xml")
definitions_log.setLevel(logging.DEBUG)
definitions_log.propagate = False


class FieldsRead(logging.Handler):
    """Collects, per class, the fields that loading a class database reports reading (a class
    without fields reports none)."""

    FIELD = re.compile(r'Reading field: Some\("(.*)"\) of class Some\("(.*)"\) at offset')

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.classes = {}

    def emit(self, record):
        match = self.FIELD.match(record.getMessage())
        if match:
            self.classes.setdefault(match[2], []).append(match[1])


def load(path: pathlib.Path) -> dict:
    """Loads a class database and returns the fields of each class, in file order."""
    fields = FieldsRead()
    definitions_log.addHandler(fields)
    try:
        table = qzclass.load_classes(str(path))
    finally:
        definitions_log.removeHandler(fields)
    print(f"loaded {type(table).__name__} from {path.name}: {path.stat().st_size} bytes, "
          f"{len(fields.classes)} classes with fields")
    return fields.classes


def convert_and_merge(out: pathlib.Path) -> pathlib.Path:
    for mode in (qzclass.Mode.Orvane, qzclass.Mode.Tessik):
        target = out / f"client_{int(mode)}.cdb"
        qzclass.convert_xml_to_cdb(str(DEFS / "client.xml"), str(target), mode)
        print(f"converted client.xml in {mode}: {target.stat().st_size} bytes")
    qzclass.convert_xml_to_cdb(str(DEFS / "server.xml"), str(out / "server_0.cdb"))
    merged = out / "merged.cdb"
    qzclass.merge_cdb_defs(str(out / "client_0.cdb"), str(out / "server_0.cdb"), str(merged))
    client = load(out / "client_0.cdb")
    for name, fields in sorted(load(merged).items()):
        if name not in client:
            mark = " (server only)"
        else:
            added = len(fields) - len(client[name])
            mark = f" ({added} from the server)" if added else ""
        print(f"  {name}: {len(fields)} fields{mark}")
    return merged


def show(title: str, obj) -> None:
    print(f"{title}: {obj.class_name()}")
    for name, value in obj:
        print(f"  {name} = {value!r}")


def read_and_create(definitions: pathlib.Path) -> None:
    """Reads the sample object file by the definitions, then makes a fresh object of its class."""
    table = qzclass.load_classes(str(definitions))
    player = qzclass.QZBinaryFileReader(table).read_file(str(OBJECTS / "player.bin"))
    show("read player.bin", player)
    show("created with its defaults", table.create_class(player.class_name()))


def map_files() -> None:
    nav_path = MAPS / "harbor.nav"
    nav = qzclass.parse_nav(str(nav_path))
    print(f"{nav_path.name}: format {nav.format}, {nav.node_count} nodes, {nav.edge_count} edges")
    poi_path = MAPS / "poi.dat"
    poi = qzclass.parse_poi(str(poi_path))
    print(f"{poi_path.name}: {poi.zone_count} zones, {poi.goal_count} goals, "
          f"{poi.teleporter_zone_count} teleporter zones, {poi.zone_mob_count} zone mobs")


def main() -> None:
    with tempfile.TemporaryDirectory() as out:
        read_and_create(convert_and_merge(pathlib.Path(out)))
    map_files()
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


if __name__ == "__main__":
    main()
