#!/usr/bin/env python3
"""Checks that the studio's skin, language and control-id sources agree with each other and with
the code that uses them, without building or running anything.

check_skin.py [--ui studio/ui] [--studio studio] [--program <program folder>]

Each failure is one line "file:line: what (name)"; the exit code is 1 when there is one. With
--program the files put next to the program are checked too (korean.ini's encoding,
ControlID.XML and controlid.data against their headers).
"""
import argparse
import importlib.util
import os
import re
import sys
import xml.parsers.expat

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from skin_ids import dialog_ids, name_list, read_defines, skin_sections  # noqa: E402

# The class each bound control must be built as, by the tags that build it.
TAGS = {
    "Window": {"WindowControl"},
    "Static": {"StaticControl"},
    "Button": {"ButtonControl", "PopupMenuButtonControl"},
    "Slider": {"SliderControl"},
}
CONTROL_TAGS = {"StaticControl", "SplitterControl", "ButtonControl", "PopupMenuButtonControl", "SliderControl",
                "WindowControl", "SkinWindow", "ListBoxControl", "MarqueeControl", "Rgn", "XSplitterControl",
                "BrowserControl", "FlashControl"}
NAME_ATTRIBUTES = ("ID", "CID", "ID2", "CID2", "CMD", "RCMD", "MenuID")
IMAGE_ATTRIBUTES = {"BkgndImage", "Image", "Image2", "Image3", "Image4", "Image5", "Image6", "ImageKnob",
                    "ImageKnobHot", "ImageRange", "ImageFill", "ImageEmpty"}
# Texts the callers use as printf formats, with the conversions they pass; every other TEXT is
# shown as it stands and must carry none.
FORMATS = {
    "TEXT_CAST_LIMIT_VIEW_FORMAT": ["d"],
    "TEXT_CAST_TYPECONFIG_DEFAULT": ["s"],
    "TEXT_EFT_COLOR_TITLE": ["s"],
    "TEXT_EFT_PLUGIN_REG_TITLE": ["s"],
}
CONVERSION = re.compile(r"%(%|[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|I64|I32|I)?([a-zA-Z]))")
GETTEXT = re.compile(r"GetText\s*\(\s*L?\"([A-Za-z0-9_]+)\"\s*\)")


class Element:
    def __init__(self, tag, attrib, line):
        self.tag, self.attrib, self.line, self.children = tag, attrib, line, []

    def iter(self):
        yield self
        for child in self.children:
            yield from child.iter()


def parse_xml(path):
    """The element tree with line numbers; raises ValueError with the line on bad XML."""
    parser = xml.parsers.expat.ParserCreate()
    stack, root = [], []

    def start(tag, attrib):
        element = Element(tag, attrib, parser.CurrentLineNumber)
        (stack[-1].children if stack else root).append(element)
        stack.append(element)

    parser.StartElementHandler = start
    parser.EndElementHandler = lambda tag: stack.pop()
    with open(path, "rb") as f:
        try:
            parser.Parse(f.read(), True)
        except xml.parsers.expat.ExpatError as error:
            raise ValueError("line %d: %s" % (error.lineno, xml.parsers.expat.ErrorString(error.code)))
    return root[0]


def read_ini(path, encoding):
    """{section: {key: (value, line)}} by the studio's rules: ';' starts a comment line and ends
    an unquoted value; sections and keys are matched without regard to case, values as written.
    Also the raw lines of entries, for the checks of the value text."""
    sections, current = {}, None
    with open(path, encoding=encoding, errors="replace") as f:
        for number, line in enumerate(f, 1):
            text = line.strip().lstrip("\ufeff")
            if not text or text.startswith(";"):
                continue
            if text.startswith("[") and text.endswith("]"):
                current = sections.setdefault(text[1:-1].upper(), {})
                continue
            if "=" in text and current is not None:
                key, value = text.split("=", 1)
                current.setdefault(key.strip().upper(), (value.strip(), number, key.strip()))
    return sections


class Checker:
    def __init__(self, ui, studio):
        self.ui, self.studio = ui, studio
        self.failures = []

    def fail(self, path, line, message, name=""):
        where = os.path.relpath(path)
        self.failures.append("%s:%s: %s%s" % (where, line, message, " (%s)" % name if name else ""))

    # -----------------------------------------------------------------------------------------
    def load(self):
        skin = os.path.join(self.ui, "skin")
        self.ids_path = os.path.join(skin, "SkinIds.h")
        self.resource_path = os.path.join(self.ui, "resource.h")
        self.bindings_path = os.path.join(skin, "SkinBindings.h")
        self.resource = {name: value for name, value, _, _ in read_defines(self.resource_path)}
        for array in ("kSkinDialogControls", "kSkinMenus"):
            for name, line in name_list(self.ids_path, array):
                if name not in self.resource:
                    self.fail(self.ids_path, line, "%s names what resource.h lacks" % array, name)
                    self.resource[name] = -1
        self.window_names, self.control_names = (dict(part) for part in skin_sections(self.ids_path, self.resource))
        self.numbers = dict(self.resource)
        self.numbers.update(self.window_names)
        self.numbers.update(self.control_names)
        self.documents_dir = os.path.join(skin, "default_skin")
        self.languages = {
            "english.ini": (os.path.join(self.ui, "lang", "english.ini"), "ascii"),
            "korean.ini": (os.path.join(self.ui, "lang", "korean.utf8.ini"), "utf-8"),
        }

    def skin_file_names(self):
        """Lower-cased, "\\"-separated names of every file the skin will hold: the sources in the
        skin folder and what the art script draws."""
        names = {name.lower() for name in os.listdir(self.documents_dir)}
        spec = importlib.util.spec_from_file_location("make_skin_art", os.path.join(self.ui, "art", "make_skin_art.py"))
        art = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(art)
        names |= {name.replace("/", "\\").lower() for name in art.PICTURES}
        return names

    # -----------------------------------------------------------------------------------------
    def check_headers(self):
        """ControlID.XML holds one name per number; the skin header redefines nothing of resource.h."""
        seen = {}
        for name, value, section, line in read_defines(self.ids_path):
            if name in self.resource:
                self.fail(self.ids_path, line, "resource.h defines this name already", name)
            if value in seen and seen[value] != name:
                self.fail(self.ids_path, line, "number %d already names %s" % (value, seen[value]), name)
            seen.setdefault(value, name)
        listed = {}
        for name, value in list(self.window_names.items()) + list(self.control_names.items()):
            if value in listed and listed[value] != name:
                self.fail(self.ids_path, 1, "number %d has two names in ControlID.XML, also %s" % (value, listed[value]), name)
            listed.setdefault(value, name)

    def check_documents(self):
        files = self.skin_file_names()
        self.documents = {}
        for name in sorted(os.listdir(self.documents_dir)):
            if not name.lower().endswith(".xml"):
                continue
            path = os.path.join(self.documents_dir, name)
            try:
                root = parse_xml(path)
            except ValueError as error:
                self.fail(path, str(error).split(":")[0].replace("line ", ""), "not well-formed: %s" % error)
                continue
            self.documents[name] = (path, root)
            if root.tag != "ZXSkin":
                self.fail(path, root.line, "root element is not ZXSkin", root.tag)
            window = next((c for c in root.children if c.tag == "SkinWindow"), None)
            if window is None:
                self.fail(path, root.line, "no SkinWindow")
                continue
            images = {e.attrib["ImageName"].lower() for e in window.iter() if e.tag == "Image" and "ImageName" in e.attrib}
            ids = {}
            for element in window.iter():
                for attribute in NAME_ATTRIBUTES:
                    value = element.attrib.get(attribute, "").strip()
                    if not value or value == "IDC_NONE":
                        continue
                    known = self.window_names if element.tag == "WindowControl" and attribute in ("ID", "CID") \
                        else self.control_names
                    if value not in known:
                        where = "WINDOW_CONTROL_ID" if known is self.window_names else "CONTROL_ID"
                        self.fail(path, element.line, "%s names no %s entry of ControlID.XML" % (attribute, where), value)
                    if attribute in ("ID", "CID"):
                        if value in ids:
                            self.fail(path, element.line, "id used twice (also line %d)" % ids[value], value)
                        ids.setdefault(value, element.line)
                for attribute, value in element.attrib.items():
                    if value.startswith("$") and attribute not in IMAGE_ATTRIBUTES:
                        self.check_skin_text(path, element.line, value)
                    is_image = attribute in IMAGE_ATTRIBUTES or (element.tag == "Rgn" and attribute == "Param"
                                                                 and element.attrib.get("Type") == "bitmap")
                    is_cursor = element.tag == "Cursor" and attribute == "FileName"
                    if (is_image or is_cursor) and value:
                        if value.startswith("$"):
                            self.fail(path, element.line, "a picture named by a language text cannot be checked", value)
                        elif value.lower() not in images and value.replace("/", "\\").lower() not in files:
                            self.fail(path, element.line, "%s names a file the skin lacks" % attribute, value)
                if element.tag == "Image" and element.attrib.get("Image", "").lower() not in files:
                    self.fail(path, element.line, "Image names a file the skin lacks", element.attrib.get("Image", ""))

    def check_skin_text(self, path, line, key):
        for name, (language_path, encoding) in self.languages.items():
            if key.upper() not in self.language_data[name].get("SKIN", {}):
                self.fail(path, line, "text missing from [SKIN] of %s" % name, key)

    # -----------------------------------------------------------------------------------------
    def load_languages(self):
        self.language_data = {}
        for name, (path, encoding) in self.languages.items():
            with open(path, "rb") as f:
                for number, line in enumerate(f.read().split(b"\n"), 1):
                    try:
                        line.decode(encoding)
                    except UnicodeDecodeError:
                        self.fail(path, number, "not %s text" % encoding.upper())
            self.language_data[name] = read_ini(path, "utf-8")

    def check_languages(self):
        keys = set()
        for root, _, files in os.walk(self.studio):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                        keys |= set(GETTEXT.findall(f.read()))
        dialog_names = {name for name, _ in dialog_ids(self.resource_path)} | {"IDOK", "IDCANCEL"}
        for name, (path, _) in self.languages.items():
            data = self.language_data[name]
            if "CODEPAGE" not in data.get("GENERAL", {}):
                self.fail(path, 1, "no CODEPAGE in [GENERAL]")
            text = data.get("TEXT", {})
            for key in sorted(keys | set(FORMATS)):
                if key.upper() not in text:
                    self.fail(path, 1, "[TEXT] lacks a key the studio asks for", key)
            for key, (value, line, written) in text.items():
                wanted = FORMATS.get(key, [])
                found = [m.group(6) for m in CONVERSION.finditer(value) if m.group(1) != "%"]
                if found != wanted:
                    self.fail(path, line, "conversions %s, the caller passes %s" % (found or "none", wanted or "none"), written)
            for section in ("TEXT", "DLGTEXT", "SKIN"):
                for key, (value, line, written) in data.get(section, {}).items():
                    if value.startswith('"') or ";" in value:
                        self.fail(path, line, "value would be cut at a quote or ';'", written)
            for key, (value, line, written) in data.get("DLGTEXT", {}).items():
                if written not in dialog_names:
                    self.fail(path, line, "[DLGTEXT] names no dialog or dialog control of controlid.data", written)
        english, korean = (self.language_data[n] for n in ("english.ini", "korean.ini"))
        for section in ("TEXT", "DLGTEXT", "SKIN"):
            for key, (value, line, written) in english.get(section, {}).items():
                if key not in korean.get(section, {}):
                    self.fail(self.languages["korean.ini"][0], 1, "[%s] lacks a key english.ini has" % section, written)
            for key, (value, line, written) in korean.get(section, {}).items():
                if key not in english.get(section, {}):
                    self.fail(self.languages["english.ini"][0], 1, "[%s] lacks a key korean.ini has" % section, written)

    # -----------------------------------------------------------------------------------------
    def check_bindings(self):
        pages = {}
        with open(self.bindings_path, encoding="utf-8") as f:
            lines = f.readlines()
        namespace = None
        table = None
        for number, line in enumerate(lines, 1):
            m = re.match(r"namespace (\w+) \{", line)
            if m:
                namespace = m.group(1)
                pages.setdefault(namespace, {"controls": [], "commands": []})
                continue
            if re.match(r"\}\s*//\s*namespace", line):
                namespace = None
                continue
            m = re.search(r"k(Controls|Commands)\[\]", line)
            if m and namespace:
                table = m.group(1).lower()
                continue
            m = re.match(r"\s*\{(\w+), Skin(Class|Source)::(\w+)\}", line)
            if m and namespace:
                pages[namespace][table].append((m.group(1), m.group(3), number))
        documents = {}
        for m in re.finditer(r'ZC_SKIN_PAGE\(L"([^"]+)", \d+, \d+, (\w+)\)|\{L"([^"]+)", \d+, \d+, nullptr, 0, (\w+)::', "".join(lines)):
            documents[m.group(2) or m.group(4)] = m.group(1) or m.group(3)
        for namespace, tables in pages.items():
            document = documents.get(namespace)
            if document not in self.documents:
                self.fail(self.bindings_path, 1, "no skin document for the table", namespace)
                continue
            path, root = self.documents[document]
            by_id = {}
            sent = set()
            has_menu = False
            for element in root.iter():
                if element.tag not in CONTROL_TAGS:
                    continue
                name = element.attrib.get("ID") or element.attrib.get("CID")
                if name:
                    by_id[self.numbers.get(name)] = element
                for attribute in ("CMD", "RCMD"):
                    if element.attrib.get(attribute):
                        sent.add(self.numbers.get(element.attrib[attribute]))
                clickable = element.tag in ("ButtonControl", "PopupMenuButtonControl") or element.attrib.get("NotifyClick")
                if clickable and name and not element.attrib.get("CMD"):
                    sent.add(self.numbers.get(name))
                if element.tag == "PopupMenuButtonControl":
                    has_menu = True
            for name, kind, line in tables["controls"]:
                number = self.numbers.get(name)
                element = by_id.get(number)
                if number is None:
                    self.fail(self.bindings_path, line, "unknown name", name)
                elif element is None:
                    self.fail(path, 1, "lacks a control that %s binds (SkinBindings.h:%d)" % (namespace, line), name)
                elif element.tag not in TAGS[kind]:
                    self.fail(path, element.line, "%s is bound as %s" % (element.tag, kind), name)
            for name, source, line in tables["commands"]:
                number = self.numbers.get(name)
                if number is None:
                    self.fail(self.bindings_path, line, "unknown name", name)
                elif source == "Skin" and number not in sent:
                    self.fail(path, 1, "no control sends a command %s handles (SkinBindings.h:%d)" % (namespace, line), name)
                elif source == "Menu" and not has_menu:
                    self.fail(path, 1, "no popup-menu button for a menu command (SkinBindings.h:%d)" % line, name)

    # -----------------------------------------------------------------------------------------
    def check_program(self, program):
        """The files put next to the program."""
        path = os.path.join(program, "lang", "korean.ini")
        with open(path, "rb") as f:
            data = f.read()
        if not data.startswith(b"\xff\xfe"):
            self.fail(path, 1, "not UTF-16LE with its byte-order mark")
        with open(os.path.join(program, "lang", "english.ini"), "rb") as f:
            try:
                f.read().decode("ascii")
            except UnicodeDecodeError:
                self.fail(os.path.join(program, "lang", "english.ini"), 1, "not ASCII")
        path = os.path.join(program, "ControlID.XML")
        root = parse_xml(path)
        sections = {child.tag: {e.tag: int(e.attrib["ID"]) for e in child.children} for child in root.children}
        if sections.get("WINDOW_CONTROL_ID") != self.window_names or sections.get("CONTROL_ID") != self.control_names:
            self.fail(path, 1, "out of step with SkinIds.h")
        path = os.path.join(program, "controlid.data")
        written = dict(re.findall(r"#define (\w+) (-?\d+)", open(path, encoding="ascii").read()))
        if {k: int(v) for k, v in written.items()} != dict(dialog_ids(self.resource_path)):
            self.fail(path, 1, "out of step with resource.h")

    def run(self, program=None):
        self.load()
        self.load_languages()
        self.check_headers()
        self.check_documents()
        self.check_languages()
        self.check_bindings()
        if program:
            self.check_program(program)
        return self.failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ui", default=os.path.dirname(HERE))
    parser.add_argument("--studio", default=os.path.dirname(os.path.dirname(HERE)))
    parser.add_argument("--program")
    args = parser.parse_args()
    failures = Checker(args.ui, args.studio).run(args.program)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
