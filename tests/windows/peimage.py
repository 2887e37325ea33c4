"""Reads a Windows program's PE headers, sections and resources from the file."""
import struct

# IMAGE_FILE_HEADER.Characteristics
LARGE_ADDRESS_AWARE = 0x0020
# IMAGE_OPTIONAL_HEADER.DllCharacteristics
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
TERMINAL_SERVER_AWARE = 0x8000

MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664
SUBSYSTEM_WINDOWS_CUI = 3

# IMAGE_SECTION_HEADER.Characteristics
SCN_MEM_EXECUTE = 0x20000000

RT_VERSION = 16
RT_MANIFEST = 24


class Image:
    """The headers of one program; sections and resources are read on request."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe, = struct.unpack_from("<I", self.data, 0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file: " + path)
        coff = pe + 4
        (self.machine, section_count, self.timestamp, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", self.data, coff)
        optional = coff + 20
        self.magic, = struct.unpack_from("<H", self.data, optional)
        # The fields up to DllCharacteristics sit at the same offsets in PE32 and PE32+.
        (self.os_version_major, self.os_version_minor, _, _, self.subsystem_version_major,
         self.subsystem_version_minor) = struct.unpack_from("<6H", self.data, optional + 40)
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", self.data, optional + 68)
        self.pointer_size = 4 if self.magic == 0x10B else 8
        self.image_base, = struct.unpack_from("<I" if self.pointer_size == 4 else "<Q", self.data,
                                              optional + (28 if self.pointer_size == 4 else 24))
        directories = optional + (96 if self.magic == 0x10B else 112)
        self._import_rva, _ = struct.unpack_from("<II", self.data, directories + 1 * 8)
        self._resource_rva, _ = struct.unpack_from("<II", self.data, directories + 2 * 8)
        self.image_size, = struct.unpack_from("<I", self.data, optional + 56)
        self.sections = []
        self.code_ranges = []
        for i in range(section_count):
            s = optional + optional_size + 40 * i
            name = self.data[s:s + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", self.data, s + 8)
            self.sections.append((name, va, vsize, raw_size, raw_ptr))
            flags, = struct.unpack_from("<I", self.data, s + 36)
            if flags & SCN_MEM_EXECUTE:
                self.code_ranges.append((va, va + vsize))

    def offset(self, rva):
        for _, va, vsize, raw_size, raw_ptr in self.sections:
            if va <= rva < va + max(vsize, raw_size):
                return raw_ptr + (rva - va)
        raise ValueError("address %#x is in no section" % rva)

    def pointers(self, rva):
        """The pointer-sized values stored from rva on, up to the first zero."""
        at = self.offset(rva)
        form = "<I" if self.pointer_size == 4 else "<Q"
        values = []
        while True:
            value, = struct.unpack_from(form, self.data, at)
            if value == 0:
                return values
            values.append(value)
            at += self.pointer_size

    def _string(self, rva):
        return self.data[self.offset(rva):].split(b"\0", 1)[0].decode("ascii")

    def _import_names(self, rva, base=0):
        """The function names of one import lookup table (an ordinal as "#n"); base is
        subtracted from every address in it (the image base where the table holds
        addresses rather than RVAs)."""
        ordinal_flag = 1 << (8 * self.pointer_size - 1)
        names = []
        for value in self.pointers(rva):
            if value & ordinal_flag:
                names.append("#%d" % (value & 0xFFFF))
            else:
                names.append(self._string(value - base + 2))  # past the hint
        return names

    def imports(self):
        """(DLL name in lower case, [function names]) of each descriptor of the ordinary
        import table, the one the loader resolves before the program runs."""
        found = []
        if self._import_rva == 0:
            return found
        at = self.offset(self._import_rva)
        while True:
            lookup, _, _, name_rva, thunks = struct.unpack_from("<5I", self.data, at)
            if name_rva == 0:
                return found
            found.append((self._string(name_rva).lower(), self._import_names(lookup or thunks)))
            at += 20

    def delay_import_descriptors(self):
        """(DLL name in lower case, RVA of its import slots, RVA of its names, the base
        to subtract from the addresses those hold) of every delay-import descriptor, found by its symbol in the program's table of symbols
        (.velosym): the linker leaves the delay-import directory empty."""
        found = []
        for line in self.section(".velosym").decode().splitlines():
            offset, name = line.split(" ", 1)
            if "DELAY_IMPORT_DESCRIPTOR_" not in name:
                continue
            at = self.offset(int(offset, 16))
            # grAttrs, then the RVAs of the DLL's name, its module handle, the slots and
            # the names of the functions.
            attributes, name_rva, _, slots_rva, names_rva = struct.unpack_from("<5I", self.data, at)
            base = 0 if attributes & 1 else self.image_base  # RVAs, or else addresses
            found.append((self._string(name_rva - base).lower(), slots_rva - base, names_rva - base, base))
        return sorted(found)

    def delay_imports(self):
        """(DLL name in lower case, [function names]) of every delay-loaded DLL."""
        return [(dll, self._import_names(names_rva, base))
                for dll, _, names_rva, base in self.delay_import_descriptors()]

    def is_code(self, address):
        """Whether a virtual address (with the image base) lies in an executable section."""
        rva = address - self.image_base
        return any(start <= rva < end for start, end in self.code_ranges)

    def section(self, name):
        """The bytes of the named section as stored in the file, or None."""
        for section_name, _, vsize, raw_size, raw_ptr in self.sections:
            if section_name == name:
                return self.data[raw_ptr:raw_ptr + min(vsize, raw_size)]
        return None

    def resources(self):
        """Every resource as (type, name, language, bytes); a named (not numbered) type
        or name is its string."""
        if self._resource_rva == 0:
            return []
        base = self.offset(self._resource_rva)
        found = []

        def key(value):
            if not value & 0x80000000:
                return value
            at = base + (value & 0x7FFFFFFF)
            length, = struct.unpack_from("<H", self.data, at)
            return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

        def walk(directory, path):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                here = path + [key(ident)]
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), here)
                else:
                    data_rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(data_rva)
                    found.append((*here, self.data[start:start + size]))

        walk(base, [])
        return found
