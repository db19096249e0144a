#!/usr/bin/env python3
"""Puts the studio's skin kit next to the program.

make_skin_files.py <source folder studio/ui> <program folder> <zip test folder>

Writes, in the program folder: default_skin\\ (the documents, the pictures drawn by
studio/ui/art/make_skin_art.py), lang\\english.ini and lang\\korean.ini (UTF-16LE with its mark,
written from its UTF-8 source), ControlID.XML (from skin/SkinIds.h and the resource.h names it lists), controlid.data (the dialog
and dialog-control ids of resource.h), standby\\temp_view.png; and in the zip test folder the same
skin packed as default_skin.zip (deflated), so that both skin sources can be tried.
"""
import os
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skin_ids import dialog_ids, skin_sections  # noqa: E402


def write_if_changed(path, data):
    """Unchanged files keep their time, so that nothing downstream rebuilds for nothing."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def one_name_per_number(entries, what):
    seen = {}
    for name, value in entries:
        if value in seen and seen[value] != name:
            sys.exit("%s: %s and %s share the number %d" % (what, seen[value], name, value))
        seen[value] = name


def control_id_xml(header, resource):
    try:
        window, control = skin_sections(header, resource)
    except KeyError as error:
        sys.exit("SkinIds.h lists %s, which resource.h lacks" % error)
    one_name_per_number(window + control, "SkinIds.h")
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!-- Written from studio/ui/skin/SkinIds.h. -->", "<ControlID>"]
    for section, entries in (("WINDOW_CONTROL_ID", window), ("CONTROL_ID", control)):
        lines.append("  <%s>" % section)
        lines += ['    <%s ID="%d"/>' % entry for entry in entries]
        lines.append("  </%s>" % section)
    lines.append("</ControlID>")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def control_id_data(header):
    entries = dialog_ids(header)
    one_name_per_number(entries, "resource.h (dialogs and dialog controls)")
    lines = ["// Written from studio/ui/resource.h: dialogs and dialog controls only."]
    lines += ["#define %s %d" % entry for entry in entries]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def skin_files(folder):
    """(archive name, path) of every file of the skin folder, sorted."""
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            found.append((os.path.relpath(path, folder).replace(os.sep, "/"), path))
    return sorted(found)


def pack(folder, archive):
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    temporary = archive + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as z:
        for name, path in skin_files(folder):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read())
    with open(temporary, "rb") as f:
        write_if_changed(archive, f.read())
    os.remove(temporary)


def main(source, program, zip_folder):
    skin = os.path.join(program, "default_skin")
    os.makedirs(skin, exist_ok=True)
    documents = os.path.join(source, "skin", "default_skin")
    for name in sorted(os.listdir(documents)):
        with open(os.path.join(documents, name), "rb") as f:
            write_if_changed(os.path.join(skin, name), f.read())
    subprocess.run([sys.executable, os.path.join(source, "art", "make_skin_art.py"), program], check=True)

    lang = os.path.join(program, "lang")
    os.makedirs(lang, exist_ok=True)
    with open(os.path.join(source, "lang", "english.ini"), "rb") as f:
        write_if_changed(os.path.join(lang, "english.ini"), f.read())
    with open(os.path.join(source, "lang", "korean.utf8.ini"), encoding="utf-8") as f:
        korean = f.read().replace("\r\n", "\n").replace("\n", "\r\n")
    write_if_changed(os.path.join(lang, "korean.ini"), b"\xff\xfe" + korean.encode("utf-16-le"))

    write_if_changed(os.path.join(program, "ControlID.XML"), control_id_xml(os.path.join(source, "skin", "SkinIds.h"),
                                                                         os.path.join(source, "resource.h")))
    write_if_changed(os.path.join(program, "controlid.data"), control_id_data(os.path.join(source, "resource.h")))
    pack(skin, os.path.join(zip_folder, "default_skin.zip"))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
