"""The main job on sample data: hashes names, builds flags and value objects, prints them."""

import qzclass


def main() -> None:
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
