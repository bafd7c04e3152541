"""scripts/setup against stand-ins for the package tools: no real package is touched."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

# Each stand-in writes its arguments to the log, one call a line.
FAKES = {
    "dpkg-query": """case " $FAKE_MISSING " in *" ${@: -1} "*) exit 1 ;; esac
printf 'install ok installed'""",
    "apt-get": 'echo "apt-get $*" >> "$FAKE_LOG"',
    "sudo": 'echo "sudo" >> "$FAKE_LOG"; exec "$@"',
    "id": 'echo "$FAKE_UID"',
    "python3": """echo "python3 $*" >> "$FAKE_LOG"
mkdir -p .venv/bin
printf '#!/bin/sh\\necho "venv-python $*" >> "$FAKE_LOG"\\n' > .venv/bin/python
chmod +x .venv/bin/python""",
}


@pytest.fixture
def run_setup(tmp_path):
    (tmp_path / "scripts").mkdir()
    shutil.copy(ROOT / "scripts" / "setup", tmp_path / "scripts" / "setup")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for name, body in FAKES.items():
        (bin_dir / name).write_text(f"#!/bin/bash\n{body}\n")
        (bin_dir / name).chmod(0o755)
    log = tmp_path / "log"

    def run(*args, missing=(), uid=1000):
        log.write_text("")
        env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", FAKE_LOG=str(log),
                   FAKE_MISSING=" ".join(missing), FAKE_UID=str(uid))
        subprocess.run(["bash", str(tmp_path / "scripts" / "setup"), *args], env=env,
                       check=True, capture_output=True)
        return log.read_text().splitlines()

    return run


VENV = ["python3 -m venv .venv", "venv-python -m pip install --quiet --upgrade pip"]


@pytest.mark.parametrize("missing, uid, apt_calls", [
    ((), 1000, []),
    (("libgtest-dev",), 0,
     ["apt-get update -q", "apt-get install -y -q libgtest-dev"]),
    (("zlib1g-dev", "libgtest-dev"), 1000,
     ["sudo", "apt-get update -q", "sudo", "apt-get install -y -q zlib1g-dev libgtest-dev"]),
])
def test_missing_system_packages_are_installed(run_setup, missing, uid, apt_calls):
    calls = run_setup("--apt", "libgtest-dev", "--pip", "pytest", "cmake", missing=missing, uid=uid)
    assert calls == apt_calls + VENV + ["venv-python -m pip install --quiet pytest cmake"]


def test_an_existing_venv_is_kept(run_setup):
    run_setup()
    assert run_setup() == []
    assert run_setup("--pip", "ninja") == ["venv-python -m pip install --quiet ninja"]
