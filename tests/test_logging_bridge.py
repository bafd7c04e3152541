"""Records reach Python's logging; each target's logger and levels are fixed at its first record."""

import os
import subprocess
import sys
import textwrap

SAMPLE = os.path.join(os.path.dirname(__file__), "..", "examples", "defs", "client.xml")


def run(code, tmp_path):
    prologue = f"""
        import logging, os, qzclass
        SAMPLE = {os.path.abspath(SAMPLE)!r}
        TMP = {str(tmp_path)!r}
        seen = []
        class Keep(logging.Handler):
            def emit(self, record):
                seen.append(record)
        logger = logging.getLogger("qzclass.classes.xml")
        logger.addHandler(Keep(level=1))
        logger.propagate = False
        def existing_output_error():
            out = os.path.join(TMP, "exists.cdb")
            open(out, "w").close()
            try:
                qzclass.convert_xml_to_cdb(SAMPLE, out)
            except FileExistsError:
                pass
        def load_sample():
            path = os.path.join(TMP, "sample%d.cdb" % len(os.listdir(TMP)))
            qzclass.convert_xml_to_cdb(SAMPLE, path)
            qzclass.load_classes(path)
    """
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(prologue) + textwrap.dedent(code)],
        capture_output=True, text=True, timeout=60,
    )
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


def test_record_fields(tmp_path):
    out = run(
        """
        logger.setLevel(logging.DEBUG)
        existing_output_error()
        r = seen[0]
        print(r.name, r.levelno, r.levelname, r.args, r.exc_info)
        print(r.getMessage() == "File already exists at %s. Not overwriting." % os.path.join(TMP, "exists.cdb"))
        print(r.pathname.startswith("src/") and r.pathname.endswith(".cpp"), r.lineno > 0)
        load_sample()
        print(sorted({x.levelno for x in seen}))
        """,
        tmp_path,
    )
    assert out.splitlines() == [
        "qzclass.classes.xml 40 ERROR () None",
        "True",
        "True True",
        "[10, 40]",
    ]


def test_levels_are_fixed_at_the_first_record(tmp_path):
    out = run(
        """
        logger.setLevel(logging.ERROR)
        load_sample()                 # first record: debug is off for the life of the process
        print(len(seen))
        logger.setLevel(logging.DEBUG)
        load_sample()
        existing_output_error()
        print([x.levelno for x in seen])
        """,
        tmp_path,
    )
    assert out.splitlines() == ["0", "[40]"]


def test_enabled_levels_stay_enabled(tmp_path):
    out = run(
        """
        logger.setLevel(logging.DEBUG)
        load_sample()
        n = len(seen)
        logger.setLevel(logging.CRITICAL)  # too late: debug records still reach the handlers
        load_sample()
        print(n > 0, len(seen) == 2 * n)
        """,
        tmp_path,
    )
    assert out == "True True"


def test_a_handler_that_raises_is_reported_and_the_call_goes_on(tmp_path):
    out = run(
        """
        import sys
        reported = []
        sys.unraisablehook = lambda u: reported.append(u.exc_value)
        class Raise(logging.Handler):
            def emit(self, record):
                raise ValueError("handler failed: " + record.getMessage()[:19])
        logger.setLevel(logging.DEBUG)
        logger.addHandler(Raise())
        existing_output_error()       # the call's own error still comes out
        load_sample()                 # and a call that succeeds still succeeds
        print(type(reported[0]).__name__, reported[0])
        print(len(reported) == len(seen), len(seen) > 1)
        """,
        tmp_path,
    )
    assert out.splitlines() == ["ValueError handler failed: File already exists", "True True"]


def test_a_target_is_asked_once_when_threads_race_to_its_first_record(tmp_path):
    out = run(
        """
        import threading, time
        asked = []
        plain = logger.isEnabledFor
        def slow(level):
            asked.append(level)
            time.sleep(0.05)          # lets the other threads reach their first record meanwhile
            return plain(level)
        logger.isEnabledFor = slow
        logger.setLevel(logging.DEBUG)
        threads = [threading.Thread(target=existing_output_error) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(asked)
        existing_output_error()
        print(len(asked), 1 <= len(seen) <= 5, seen[-1].levelno)
        """,
        tmp_path,
    )
    assert out.splitlines() == ["[40, 30, 20, 10, 5]", "5 True 40"]
