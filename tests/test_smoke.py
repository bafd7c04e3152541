import qzclass


def test_imports():
    assert qzclass.orv_hash_string("abc") == 66561
