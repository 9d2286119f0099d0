"""The resources of a Windows executable, read from the file as Windows' loader reads them: the
resource directory of the PE image, by type, name and language."""
import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


def _sections(data):
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    sections = []
    for i in range(count):
        _, virtual_size, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        sections.append((rva, max(virtual_size, raw_size), raw))
    return resource_rva, sections


def _offset(sections, rva):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + rva - start
    raise ValueError(f"RVA {rva:#x} in no section")


def resources(path):
    """{type: {name: bytes}} for every resource of the file (the first language of each); a
    type or name is an int or, when named, a str."""
    with open(path, "rb") as f:
        data = f.read()
    rva, sections = _sections(data)
    if not rva:
        return {}
    base = _offset(sections, rva)

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    out = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(languages & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", data, base + leaf)
                at = _offset(sections, data_rva)
                out.setdefault(kind, {}).setdefault(name, data[at:at + size])
    return out


def icon_groups(path):
    """{group name: [(width, height, image bytes)]} of the file's icon groups."""
    found = resources(path)
    icons = found.get(RT_ICON, {})
    groups = {}
    for name, group in found.get(RT_GROUP_ICON, {}).items():
        count = struct.unpack_from("<H", group, 4)[0]
        images = []
        for i in range(count):
            width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group,
                                                                      6 + 14 * i)
            images.append((width or 256, height or 256, icons.get(icon_id)))
        groups[name] = images
    return groups


def ico_images(path):
    """[(width, height, image bytes)] of an .ico file."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data,
                                                                    6 + 16 * i)
        images.append((width or 256, height or 256, data[offset:offset + size]))
    return images
