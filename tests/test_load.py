import pytest
import qzclass

from cdb_writer import Class, Db, Field


@pytest.fixture
def database(tmp_path):
    return Db(mode=1).add(Class(1, "A", fields=[Field("f", "U8", default=b"\x01")])).write(tmp_path / "a.cdb")


def test_both_ways_of_loading(database):
    for table in (qzclass.load_classes(database), qzclass.DynamicClassTable(database),
                  qzclass.load_classes(client_defs=database), qzclass.DynamicClassTable(class_defs=database)):
        assert type(table) is qzclass.DynamicClassTable


def test_the_class_itself():
    cls = qzclass.DynamicClassTable
    assert (cls.__module__, cls.__qualname__, cls.__text_signature__) == ("builtins", "DynamicClassTable", "(class_defs)")
    assert qzclass.load_classes.__text_signature__ == "(client_defs)"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("call, args, text", [
    (qzclass.load_classes, (), r"^load_classes\(\) missing 1 required positional argument: 'client_defs'$"),
    (qzclass.load_classes, (5,), r"^argument 'client_defs': 'int' object cannot be converted to"),
    (qzclass.load_classes, ("a", "b"), r"^load_classes\(\) takes 1 positional arguments but 2 were given$"),
    (qzclass.DynamicClassTable, (), r"^DynamicClassTable.__new__\(\) missing 1 required positional argument: 'class_defs'$"),
    (qzclass.DynamicClassTable, (None,), r"^argument 'class_defs': 'NoneType' object cannot be converted to"),
])
def test_argument_errors(call, args, text):
    with pytest.raises(TypeError, match=text):
        call(*args)


def test_lone_surrogate_path_raises_unicode_error():
    with pytest.raises(UnicodeEncodeError):
        qzclass.load_classes("\ud800.cdb")


def test_path_with_nul_byte_opens_nothing(database, tmp_path):
    # The part before the NUL names a real database; it must not be what gets read.
    for call in (lambda p: qzclass.load_classes(p),
                 lambda p: qzclass.convert_xml_to_cdb(p, str(tmp_path / "out.cdb")),
                 lambda p: qzclass.merge_cdb_defs(p, p, str(tmp_path / "out.cdb"))):
        with pytest.raises(OSError) as info:
            call(str(database) + "\0.ignored")
        assert type(info.value) is OSError
        assert str(info.value) == "file name contained an unexpected NUL byte"
    assert not (tmp_path / "out.cdb").exists()
