"""Clickwell.dll of each built target: the export directory names the module "Clickwell.dll" and
offers MyMouseHook at ordinal 1 and SetTargetWindow at ordinal 2 under their plain names, and no
section is both writable and shared between the processes that map it."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

IMAGE_SCN_MEM_SHARED = 0x10000000
IMAGE_SCN_MEM_WRITE = 0x80000000


def shared_writable_sections(module):
    """Names of the sections whose characteristics say both writable and shared."""
    with open(module, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    found = []
    for i in range(count):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode("latin-1")
        flags = struct.unpack_from("<I", data, entry + 36)[0]
        if flags & IMAGE_SCN_MEM_SHARED and flags & IMAGE_SCN_MEM_WRITE:
            found.append(name)
    return found


def main():
    checks = zctest.Checks()
    build = os.environ["ZC_BUILD_DIR"]
    targets = [("x86_64-w64-mingw32", zctest.program("Clickwell.dll"))]
    i686 = os.path.join(os.path.dirname(build), "i686-w64-mingw32", "bin", "Clickwell.dll")
    if os.path.exists(i686):
        targets.append(("i686-w64-mingw32", i686))
    for triplet, module in targets:
        name, exports = zctest.pe_exports(module, f"{triplet}-objdump")
        checks.check(f"{triplet}: the export directory names Clickwell.dll", name == "Clickwell.dll", str(name))
        checks.check(f"{triplet}: MyMouseHook is ordinal 1 and SetTargetWindow ordinal 2",
                     exports == {"MyMouseHook": 1, "SetTargetWindow": 2}, str(exports))
        shared = shared_writable_sections(module)
        checks.check(f"{triplet}: no writable shared section", not shared, str(shared))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
