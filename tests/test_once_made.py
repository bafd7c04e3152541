"""Types made on first use are made once, even when the collector runs a finalizer that uses
them while the first use is still making them. Each case needs a process in which that type
does not exist yet."""

import subprocess
import sys
import textwrap

import pytest

FIRST_USES = {
    "PyQZDynamicClass": "table.create_class('class A')",
    "BaseIterator": "dynamic.base_class_iter()",
}


@pytest.mark.parametrize("type_name", sorted(FIRST_USES))
def test_a_finalizer_using_a_type_while_it_is_made_gets_the_same_type(type_name, tmp_path):
    code = f"""
        import gc, os, qzclass
        xml = os.path.join({str(tmp_path)!r}, "a.xml")
        with open(xml, "w") as f:
            f.write('<Definitions><Class Name="class A" Base="class B">'
                    '<Property Name="m_a" Type="int"/></Class>'
                    '<Class Name="class B"></Class></Definitions>')
        qzclass.convert_xml_to_cdb(xml, xml + ".cdb")
        table = qzclass.load_classes(xml + ".cdb")
        if {type_name!r} == "BaseIterator":
            dynamic = table.create_class("class A")
        made = []
        class Finalized:
            def __del__(self):
                made.append({FIRST_USES[type_name]})
        def garbage():
            cycle = Finalized()
            cycle.me = cycle
        gc.collect()
        gc.set_threshold(1)    # the next allocation the collector sees starts a pass
        garbage()
        first = {FIRST_USES[type_name]}
        gc.set_threshold(700)
        print(len(made), type(first).__name__, type(first) is type(made[0]))
        for obj in [first] + made:
            print(obj.class_name() if hasattr(obj, "class_name") else list(obj))
    """
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    shown = "class A" if type_name == "PyQZDynamicClass" else "['class B']"
    assert result.stdout.splitlines() == [f"1 {type_name} True", shown, shown]
