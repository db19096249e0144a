"""Reading the studio's id headers: "#define NAME value" lines, grouped by the header's sections.

Shared by make_skin_files.py (which writes the control-id files) and check_skin.py.
"""
import re

DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)\s+(-?\d+)\b")
SECTION = re.compile(r"^// ----\s*(.*?)\s*-*\s*$")


def read_defines(path):
    """[(name, value, section title, line number)] of a header, in file order."""
    entries, section = [], ""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            heading = SECTION.match(line)
            if heading:
                section = heading.group(1)
                continue
            match = DEFINE.match(line)
            if match:
                entries.append((match.group(1), int(match.group(2)), section, number))
    return entries


def name_list(path, array):
    """[(name, line)] of the names in "inline constexpr unsigned <array>[] = { ... };"."""
    names, inside = [], False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if re.search(r"\b%s\[\]\s*=\s*\{" % array, line):
                inside = True
            elif inside and line.strip().startswith("};"):
                break
            elif inside:
                names += [(name, number) for name in re.findall(r"[A-Za-z_]\w*", line.split("//")[0])]
    return names


def skin_sections(path, resource):
    """The skin header's names split into ControlID.XML's two parts: (window, control), each a
    list of (name, value): its own defines by the "(WINDOW_CONTROL_ID)" / "(CONTROL_ID)" mark of
    their section, then the resource header's names its lists give (dialog controls are window
    controls, menus skin names). resource: the header's path, or its {name: value} already read.
    A listed name the resource header lacks raises KeyError."""
    window, control = [], []
    for name, value, section, _ in read_defines(path):
        if section.endswith("(WINDOW_CONTROL_ID)"):
            window.append((name, value))
        elif section.endswith("(CONTROL_ID)"):
            control.append((name, value))
    numbers = resource if isinstance(resource, dict) else {n: v for n, v, _, _ in read_defines(resource)}
    window += [(name, numbers[name]) for name, _ in name_list(path, "kSkinDialogControls")]
    control += [(name, numbers[name]) for name, _ in name_list(path, "kSkinMenus")]
    return window, control


def dialog_ids(path):
    """The dialogs (IDD_) and dialog controls (IDC_) of the resource header, without IDC_STATIC:
    its -1 is the number every unnamed static answers, and a text for it would retext them all."""
    return [(name, value) for name, value, _, _ in read_defines(path)
            if name.startswith(("IDD_", "IDC_")) and value >= 0]
