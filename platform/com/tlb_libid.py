"""Puts the library's own GUID back into a type library written by widl.

widl (Wine 8) overwrites the last byte of the library GUID in the .tlb's GUID table, so the library
would load and register under an id that differs from the one in the IDL and its header. The
library GUID is the uuid in the attribute list right before `library`; the entry that matches it in
the first 15 bytes is rewritten whole.

    tlb_libid.py FILE.idl FILE.tlb
"""
import re
import sys
import uuid


def library_uuid(idl_text):
    match = re.search(r"\[\s*([^\]]*?)\]\s*library\s+\w+", idl_text, re.S)
    if not match:
        raise SystemExit("no library statement")
    found = re.search(r"uuid\(\s*([0-9A-Fa-f-]{36})\s*\)", match.group(1))
    if not found:
        raise SystemExit("the library has no uuid")
    return uuid.UUID(found.group(1))


def main():
    idl, tlb = sys.argv[1], sys.argv[2]
    with open(idl, encoding="utf-8") as f:
        wanted = library_uuid(f.read()).bytes_le
    with open(tlb, "rb") as f:
        data = bytearray(f.read())
    if data[:4] != b"MSFT":
        raise SystemExit(f"{tlb}: not a type library")
    at = data.find(wanted[:15])
    if at < 0:
        raise SystemExit(f"{tlb}: the library GUID is missing")
    data[at:at + 16] = wanted
    with open(tlb, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
