"""One call writes at most a fixed number of records of one message, then one record that says
how many more were left out. Run under Python's default logging, in a process of its own."""

import subprocess
import sys
import textwrap

BOUND = 100


def stderr_of(code, tmp_path):
    prologue = f"""
        import os, qzclass
        TMP = {str(tmp_path)!r}
        def convert(name, body):
            xml = os.path.join(TMP, name + ".xml")
            with open(xml, "w") as f:
                f.write("<Definitions>" + body + "</Definitions>")
            qzclass.convert_xml_to_cdb(xml, os.path.join(TMP, name + ".cdb"))
        def unknown_types(prefix, count):
            props = "".join(f'<Property Name="a" Type="{{prefix}}{{i}}"/>' for i in range(count))
            return '<Class Name="A">' + props + "</Class>"
    """
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(prologue) + textwrap.dedent(code)],
        capture_output=True, text=True, timeout=60,
    )
    assert result.returncode == 0, result.stderr
    return result.stderr.splitlines()


def unhandled(prefix, count):
    return [f'Have not yet handled: "{prefix}{i}"' for i in range(count)]


def left_out(count, last):
    return [f"Left out {count} more records like this one: {last}"]


def test_each_call_writes_a_bounded_number_of_records_of_one_message(tmp_path):
    lines = stderr_of(
        """
        convert("many", unknown_types("t", 250) + "<Class></Class>" * 3)
        convert("again", unknown_types("t", 250))   # the bound holds per call
        convert("few", unknown_types("v_", 100))     # within the bound: all of them, no more
        """,
        tmp_path,
    )
    no_name = ["found a class with no name? how odd."] * 3
    per_call = unhandled("t", BOUND)
    summary = left_out(150, per_call[-1])
    assert lines == per_call + no_name + summary + per_call + summary + unhandled("v_", 100)


def test_a_call_made_by_a_log_handler_counts_apart(tmp_path):
    lines = stderr_of(
        """
        import logging
        class Nested(logging.Handler):
            def emit(self, record):
                if record.getMessage().endswith('"t0"'):
                    convert("nested", unknown_types("n", 150))
        logger = logging.getLogger("qzclass.classes.xml")
        logger.addHandler(Nested())
        logger.addHandler(logging.StreamHandler())   # after the one that makes the nested call
        convert("outer", unknown_types("t", 150))
        """,
        tmp_path,
    )
    nested = unhandled("n", BOUND) + left_out(50, unhandled("n", BOUND)[-1])
    # The outer record that made the nested call is printed after it.
    outer = unhandled("t", BOUND)
    assert lines == nested + outer + left_out(50, outer[-1])
