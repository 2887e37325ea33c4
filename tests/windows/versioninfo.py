"""Reads the version resource (VS_VERSIONINFO) of a Windows program, from the file."""
import struct

import peimage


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
    versions = [r for r in peimage.Image(path).resources() if r[0] == peimage.RT_VERSION and r[1] == 1]
    if not versions:
        raise ValueError("no version resource in " + path)
    _, _, language, block = versions[0]
    key, fixed, children, _ = _block(block, 0)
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
