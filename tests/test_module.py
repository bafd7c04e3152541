import subprocess
import sys
import textwrap

import pytest

import qzclass

FUNCTIONS_BUILT = [
    name
    for name in [
        "load_classes",
        "convert_xml_to_cdb",
        "merge_cdb_defs",
        "orv_hash_string",
        "light_hash_string",
        "hash_field_type",
        "parse_nav",
        "parse_poi",
    ]
    if hasattr(qzclass, name)
]
CLASSES_BUILT = [
    name
    for name in [
        "DynamicClassTable",
        "FieldFlags",
        "UnknownClass",
        "QZBinaryFileReader",
        "Vector3D",
        "PointFloat",
        "PointInt",
        "PointUInt",
        "RectFloat",
        "RectInt",
        "RectUInt",
        "SizeInt",
        "SizeUInt",
        "SizeFloat",
        "UUniqueID",
        "Color",
        "Matrix3x3",
        "Mode",
        "NavFile",
        "PoiFile",
    ]
    if hasattr(qzclass, name)
]


def test_all_lists_functions_then_classes_in_registration_order():
    assert qzclass.__all__ == FUNCTIONS_BUILT + CLASSES_BUILT
    assert len(FUNCTIONS_BUILT) == 8
    assert len(CLASSES_BUILT) == 20
    assert not hasattr(qzclass, "PyQZDynamicClass")
    assert not hasattr(qzclass, "BaseIterator")
    assert qzclass.__doc__ == ""


@pytest.mark.parametrize("name", CLASSES_BUILT)
def test_class_facts(name):
    cls = getattr(qzclass, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert cls.__bases__ == (object,)
    assert cls.__doc__ in ("", None) or cls.__doc__ == ""
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize(
    "name, signature",
    [
        ("FieldFlags", "(value=None)"),
        ("QZBinaryFileReader", "(table)"),
        ("Vector3D", "(x, y, z)"),
        ("PointFloat", "(x, y)"),
        ("RectUInt", "(left, top, right, bottom)"),
        ("UUniqueID", "(bytes)"),
        ("Color", "(r, g, b, a)"),
        ("Matrix3x3", "(data)"),
    ],
)
def test_constructor_signatures(name, signature):
    assert getattr(qzclass, name).__text_signature__ == signature


@pytest.mark.parametrize("name", ["UnknownClass", "Mode"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError) as info:
        getattr(qzclass, name)()
    assert str(info.value) == f"No constructor defined for {name}"


@pytest.mark.parametrize(
    "func, signature",
    [
        ("orv_hash_string", "(input)"),
        ("light_hash_string", "(input)"),
        ("hash_field_type", "(field_name, field_type_name, mode=...)"),
    ],
)
def test_function_facts(func, signature):
    f = getattr(qzclass, func)
    assert f.__text_signature__ == signature
    assert f.__doc__ is None or f.__doc__ == ""
    assert f.__module__ == "qzclass"
    assert f.__self__ is qzclass
    assert f.__name__ == func


def test_method_signatures():
    assert qzclass.UnknownClass.data.__text_signature__ == "($self)"
    assert qzclass.FieldFlags.deltasave.__text_signature__ == "()"


def run_python(code):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60
    )


def test_reimport_gives_same_module_without_registering_again():
    result = run_python(
        """
        import sys, qzclass
        first = qzclass
        first.marker = 1
        del sys.modules["qzclass"]
        import qzclass
        assert qzclass is first and qzclass.marker == 1
        assert qzclass.FieldFlags is first.FieldFlags
        print("ok")
        """
    )
    assert result.stdout.strip() == "ok", result.stderr


def test_second_interpreter_is_refused():
    result = run_python(
        """
        import _testcapi, qzclass
        code = "try:\\n import qzclass\\nexcept ImportError:\\n print('refused')\\n"
        _testcapi.run_in_subinterp(code)
        assert qzclass.orv_hash_string("a") == 65
        print("first still works")
        """
    )
    if "No module named '_testcapi'" in result.stderr:
        pytest.skip("no _testcapi here")
    assert result.stdout.split() == ["refused", "first", "still", "works"], result.stderr
