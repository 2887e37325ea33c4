"""Reads the version resource (VS_VERSIONINFO) of a Windows program, from the file."""
import struct


def _rva_to_offset(sections, rva):
    for va, vsize, raw_size, raw_ptr in sections:
        if va <= rva < va + max(vsize, raw_size):
            return raw_ptr + (rva - va)
    raise ValueError("address %#x is in no section" % rva)


def _resource_leaf(data, base, rsrc_offset, ids):
    """Follows the resource directory by type, name and language ids (None takes the first)."""
    directory = rsrc_offset
    for level, want in enumerate(ids):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        entries = [struct.unpack_from("<II", data, directory + 16 + 8 * i) for i in range(named + numbered)]
        match = [e for e in entries if want is None or e[0] == want]
        if not match:
            return None
        target = match[0][1]
        if level < len(ids) - 1:
            directory = rsrc_offset + (target & 0x7FFFFFFF)
        else:
            return match[0][0], rsrc_offset + target
    return None


def _block(data, pos):
    """One version block: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    p = pos + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    if kind == 1:
        value = data[p:p + 2 * value_length].decode("utf-16-le").rstrip("\0")
        p += 2 * value_length
    else:
        value = data[p:p + value_length]
        p += value_length
    p = (p + 3) & ~3
    children = []
    while p < end:
        child = _block(data, p)
        children.append(child)
        p = (child[3] + 3) & ~3
    return key, value, children, end


def read(path):
    """The resource as a dict: fixed versions and file type, strings, language id."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file: " + path)
    coff = pe + 4
    section_count, = struct.unpack_from("<H", data, coff + 2)
    optional_size, = struct.unpack_from("<H", data, coff + 16)
    optional = coff + 20
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    sections = []
    for i in range(section_count):
        s = optional + optional_size + 40 * i
        vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", data, s + 8)
        sections.append((va, vsize, raw_size, raw_ptr))
    rsrc = _rva_to_offset(sections, rsrc_rva)
    leaf = _resource_leaf(data, 0, rsrc, [16, 1, None])  # RT_VERSION, id 1, any language
    if leaf is None:
        raise ValueError("no version resource in " + path)
    language, entry = leaf
    data_rva, size = struct.unpack_from("<II", data, entry)
    start = _rva_to_offset(sections, data_rva)
    key, fixed, children, _ = _block(data[start:start + size], 0)
    if key != "VS_VERSION_INFO":
        raise ValueError("bad version block " + key)
    sig, _, file_ms, file_ls, prod_ms, prod_ls, _, _, _, file_type, _, _, _ = struct.unpack_from("<13I", fixed)
    if sig != 0xFEEF04BD:
        raise ValueError("bad fixed file info")
    result = {
        "language": language,
        "FileVersion": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
        "ProductVersion": (prod_ms >> 16, prod_ms & 0xFFFF, prod_ls >> 16, prod_ls & 0xFFFF),
        "FileType": file_type,
        "strings": {},
        "translation": None,
    }
    for child_key, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table_key, _, strings, _ in grandchildren:
                result["table"] = table_key
                for name, value, _, _ in strings:
                    result["strings"][name] = value
        elif child_key == "VarFileInfo":
            for name, value, _, _ in grandchildren:
                if name == "Translation":
                    result["translation"] = struct.unpack_from("<HH", value)
    return result
