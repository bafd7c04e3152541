"""Memory that outlives an export: a large text leaves no more than a few MiB with the thread
that wrote it, whichever text it was and however many threads wrote one."""

import json
import subprocess
import sys

from cdb_writer import Db
from conftest import MEMORY_MEASURED
from export_helpers import LIST, cls, field
from mapdata_writers import nav_file, zone_map_data

# Exports texts of some 45 MB on this thread and then on four threads that stay alive, and
# prints how far resident memory rose, in MiB, after each once its text was dropped.
EXPORT_AND_MEASURE = """
import json, os, sys, threading
from concurrent.futures import ThreadPoolExecutor
import qzclass

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

table = qzclass.load_classes(sys.argv[1])
large, small = table.create_class("X"), table.create_class("X")
large.f, small.f = [True] * 4_000_000, [True]
nav = qzclass.parse_nav(sys.argv[2])
exports = {"json": large.to_json, "xml": large.to_xml, "nav": nav.to_json}
for export in (small.to_json, small.to_xml):
    export()
rises = {}
for name, export in exports.items():
    before = resident()
    assert len(export()) > 40_000_000
    rises[name] = (resident() - before) / 2**20

barrier = threading.Barrier(4)
def on_a_thread_of_its_own(_):
    barrier.wait()
    return len(large.to_json())

with ThreadPoolExecutor(4) as pool:
    before = resident()
    assert min(pool.map(on_a_thread_of_its_own, range(4))) > 40_000_000
    rises["threads"] = (resident() - before) / 2**20
print(json.dumps(rises))
"""


def test_a_large_text_leaves_little_memory_behind(tmp_path):
    db = Db().add(cls("X", field("f", "Bool", container=LIST))).write(tmp_path / "defs.cdb")
    nav = tmp_path / "map.nav"
    nav.write_bytes(nav_file(zone_map_data(["n" * (45 << 20)], [])))
    done = subprocess.run([sys.executable, "-c", EXPORT_AND_MEASURE, str(db), str(nav)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    rises = json.loads(done.stdout)
    assert set(rises) == {"json", "xml", "nav", "threads"}
    if MEMORY_MEASURED:
        assert max(rises.values()) < 16, rises
