"""What the built programs declare about themselves and how they were compiled, read
back from the files: the PE headers and the application manifest of both Windows
programs, and the hardening of all three programs (Windows and Linux).

Environment: VELO_WIN32_PROGRAM, VELO_WIN64_PROGRAM (the two .exe files, each with its
.debug file beside it), VELO_LINUX_PROGRAM (the Linux build's program, built with debug
data as scripts/build.sh builds it; unset or empty where there is no Linux build, and
its checks are skipped).
"""
import os
import re
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
import peimage  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# (environment variable, machine, objdump of its toolchain)
WINDOWS_PROGRAMS = (("VELO_WIN32_PROGRAM", peimage.MACHINE_I386, "i686-w64-mingw32-objdump"),
                    ("VELO_WIN64_PROGRAM", peimage.MACHINE_AMD64, "x86_64-w64-mingw32-objdump"))

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def compile_units(tool, path):
    """(name, producer) of each compile unit in the debug data of the file."""
    out = subprocess.run([tool, "--debug-dump=info" if tool == "readelf" else "--dwarf=info",
                          "--dwarf-depth=1", path], capture_output=True, check=True).stdout.decode()
    units = []
    producer = None
    for line in out.splitlines():
        m = re.search(r"DW_AT_(producer|name)\s*:(?: \(indirect (?:line )?string, offset: 0x[0-9a-f]+\):)? (.*)$",
                      line)
        if not m:
            continue
        if m[1] == "producer":
            producer = m[2].strip()
        elif producer is not None:
            units.append((m[2].strip(), producer))
            producer = None
    return units


class HardeningChecks:
    """Shared by the Windows and the Linux checks: our compile units and the build path."""

    def assertOwnUnitsCompiledWith(self, units, flags):
        own = [(name, producer) for name, producer in units if name.startswith("src/")]
        # Named relative to the source tree; an absolute name would be a build folder
        # that leaked past the prefix map.
        self.assertTrue(own, "no compile unit named src/... among %s" % [n for n, _ in units[:10]])
        for name, producer in own:
            for flag in flags:
                self.assertIn(flag, producer.split(), name)

    def assertNoBuildPath(self, *paths):
        for path in paths:
            with open(path, "rb") as f:
                self.assertNotIn(SOURCE_DIR.encode(), f.read(), path)


class WindowsProgramsTest(unittest.TestCase, HardeningChecks):
    @classmethod
    def setUpClass(cls):
        cls.programs = [(os.environ[variable], peimage.Image(os.environ[variable]), machine, objdump)
                        for variable, machine, objdump in WINDOWS_PROGRAMS]

    def test_headers_declare_windows_7_and_what_the_loader_may_do(self):
        for program, image, machine, _ in self.programs:
            with self.subTest(program=program):
                self.assertEqual(image.machine, machine)
                self.assertEqual(image.subsystem, peimage.SUBSYSTEM_WINDOWS_CUI)
                self.assertEqual((image.subsystem_version_major, image.subsystem_version_minor), (6, 1))
                self.assertEqual((image.os_version_major, image.os_version_minor), (6, 1))
                want = peimage.DYNAMIC_BASE | peimage.NX_COMPAT | peimage.TERMINAL_SERVER_AWARE
                if machine == peimage.MACHINE_AMD64:
                    want |= peimage.HIGH_ENTROPY_VA
                self.assertEqual(image.dll_characteristics & want, want, hex(image.dll_characteristics))
                # A 64-bit program has all its address space anyway; the 32-bit one must
                # ask for more than 2 GiB.
                if machine == peimage.MACHINE_I386:
                    self.assertTrue(image.characteristics & peimage.LARGE_ADDRESS_AWARE, hex(image.characteristics))

    def test_one_manifest_runs_the_program_as_its_caller_on_windows_7_to_11_with_long_paths(self):
        for program, image, _, _ in self.programs:
            with self.subTest(program=program):
                manifests = [r for r in image.resources() if r[0] == peimage.RT_MANIFEST]
                # The loader reads ID 1 of a program; a second manifest (such as a
                # toolchain's default one) would be a rival whose content nobody checks.
                self.assertEqual([(r[1], r[2]) for r in manifests], [(1, 0x0409)])
                root = ET.fromstring(manifests[0][3])
                self.assertEqual(root.tag, ASM_V1 + "assembly")
                levels = root.findall(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                                      f"{ASM_V3}requestedExecutionLevel")
                self.assertEqual([(e.get("level"), e.get("uiAccess")) for e in levels], [("asInvoker", "false")])
                ids = [e.get("Id") for e in root.findall(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
                                                         f"{COMPATIBILITY}supportedOS")]
                self.assertEqual(sorted(ids), sorted(SUPPORTED_OS))
                long_paths = root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings/"
                                          f"{WINDOWS_SETTINGS_2016}longPathAware")
                self.assertEqual([e.text.strip() for e in long_paths], ["true"])

    def test_code_is_compiled_with_the_stack_protector_and_names_no_build_folder(self):
        for program, image, _, objdump in self.programs:
            with self.subTest(program=program):
                debug = program + ".debug"
                # Stripped programs keep the names of their functions in the embedded
                # table: the guard's failure handler is linked in only when code calls it.
                names = {line.split(" ", 1)[1] for line in image.section(".velosym").decode().splitlines()}
                self.assertIn("__stack_chk_fail", names)
                self.assertOwnUnitsCompiledWith(compile_units(objdump, debug), ["-fstack-protector-strong"])
                self.assertNoBuildPath(program, debug)


def delay_imports(image):
    """(DLL name, [initial value of each import slot]) of every delay-import descriptor
    of a program."""
    found = []
    for dll, slots_rva, names_rva, base in image.delay_import_descriptors():
        count = len(image.pointers(names_rva))
        slots = [struct.unpack_from("<I" if image.pointer_size == 4 else "<Q", image.data,
                                    image.offset(slots_rva) + i * image.pointer_size)[0] for i in range(count)]
        found.append((dll, slots))
    return found


class DelayImportsTest(unittest.TestCase):
    def test_every_delay_import_starts_out_pointing_at_its_loader_in_the_program(self):
        # Until its first call, each delay-import slot points at the stub that loads the
        # DLL; a slot left null (as i686 ld leaves it for a function reached only
        # through its import pointer) makes that first call jump to address 0.
        for variable, _, _ in WINDOWS_PROGRAMS:
            program = os.environ[variable]
            with self.subTest(program=program):
                image = peimage.Image(program)
                imports = delay_imports(image)
                self.assertEqual([dll for dll, _ in imports], ["advapi32.dll", "bcrypt.dll", "shell32.dll",
                                                                "winhttp.dll"])
                for dll, slots in imports:
                    self.assertTrue(slots, dll)
                    bad = [i for i, value in enumerate(slots) if not image.is_code(value)]
                    self.assertEqual(bad, [], f"{dll}: slots not pointing into the program's code: "
                                              f"{[hex(slots[i]) for i in bad]}")


class LinuxProgramTest(unittest.TestCase, HardeningChecks):
    @classmethod
    def setUpClass(cls):
        cls.program = os.environ.get("VELO_LINUX_PROGRAM", "")
        if not cls.program:
            raise unittest.SkipTest("no Linux build to check (build/velo-dray-plugin): scripts/build.sh makes one")

    def readelf(self, *args):
        return subprocess.run(["readelf", "-W", *args, self.program], capture_output=True,
                              check=True).stdout.decode()

    def test_position_independent_with_full_relro(self):
        self.assertRegex(self.readelf("-h"), r"Type:\s+DYN ")
        dynamic = self.readelf("-d")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b")
        segments = self.readelf("-l")
        self.assertIn("GNU_RELRO", segments)
        self.assertRegex(segments, r"GNU_STACK(\s+0x[0-9a-f]+){5}\s+RW\s")

    def test_stack_protector_stack_clash_and_fortified_calls(self):
        imports = set(re.findall(r"\bUND (\w+)", self.readelf("--dyn-syms")))
        self.assertIn("__stack_chk_fail", imports)
        # _FORTIFY_SOURCE turns library calls whose buffer size the compiler knows
        # into their checked __*_chk forms.
        self.assertTrue({name for name in imports if name.endswith("_chk") and name != "__stack_chk_fail"},
                        sorted(imports))
        self.assertOwnUnitsCompiledWith(compile_units("readelf", self.program),
                                        ["-fstack-protector-strong", "-fstack-clash-protection"])
        self.assertNoBuildPath(self.program)


if __name__ == "__main__":
    unittest.main()
