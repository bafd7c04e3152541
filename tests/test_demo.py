"""The example runs on what the examples directory ships and on the module alone."""

import os
import shutil
import subprocess
import sys

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "examples")


def test_the_demo_runs_from_a_copy_of_the_examples_alone(tmp_path):
    copy = tmp_path / "examples"
    shutil.copytree(EXAMPLES, copy)
    result = subprocess.run(
        [sys.executable, "-I", str(copy / "demo.py")],
        capture_output=True, text=True, timeout=60, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    lines = result.stdout.splitlines()
    for line in ["  class Player: 9 fields (2 from the server)",
                 "  class Session: 3 fields (server only)",
                 "read player.bin: class Player",
                 "  m_state = 'Running'",
                 "  __unknownfields__ = {4242: b'*\\x00'}",
                 "created with its defaults: class Player",
                 "  m_title = 'Novice'",
                 "harbor.nav: format zone_nav, 3 nodes, 3 edges",
                 "poi.dat: 2 zones, 2 goals, 1 teleporter zones, 1 zone mobs"]:
        assert line in lines
