#!/usr/bin/env python3
"""Keeps the tree's layout as docs/architecture.md describes it.

    check-layout.py [--root DIR] [--max-files N]

Fails (exit 1, naming each miss) when
  - a folder of the suite's code (platform/, profile/, odbc/, charts/,
    editor/, installer/, setup/, start/ and everything below them) holds more
    than N source files (.h, .cpp, .c) at one level;
  - a quoted include does not name its header from the root or, for a
    platform layer, by the layer's name ("odbc/data/x.h", "winapi/text.h"),
    i.e. it is found only beside the including file. An include found nowhere
    in the tree is a generated header and is left alone;
  - two headers that code can include share a file name;
  - an include goes against the order docs/architecture.md gives ("Who may
    use whom"): a platform layer naming a program or a layer above it, a
    program naming another (but for the exceptions listed there), a folder
    of a program naming one below it in its table, a core half naming a ui
    half.
"""
import argparse
import os
import re
import sys

CODE_FOLDERS = ["platform", "profile", "odbc", "charts", "editor", "installer", "setup", "start"]
INCLUDE_ROOTS = ["", "platform"]
SOURCE = (".h", ".cpp", ".c")
SKIP_DIRS = {".git", "var", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


# Who may use whom. A unit is a platform layer, a program's folder, or the
# core/ or ui/ half of one; its kind is "core" or "ui" where it is one of
# the two (a core unit never names a ui unit).
PLATFORM_USES = {
    "platform/winapi": [],
    "platform/odbcbase": ["platform/winapi"],
    "platform/afx": ["platform/winapi", "platform/odbcbase"],
    "platform/afx/ui": ["platform/afx", "platform/winapi"],
    "platform/ado": ["platform/winapi", "platform/odbcbase"],
    "platform/dmo": ["platform/winapi"],
    "platform/diagram": ["platform/afx", "platform/afx/ui", "platform/winapi"],
}
# Folders of one program in their order: each may use those before it.
ORDERED = {
    "charts": ["shell", "elements", "documents", "views", "tools"],
    "editor": ["app", "pages", "dialogs", "trees", "frames", "program"],
    "installer": ["packed", "common", "commands", "core", "prompt", "ui", "tools"],
}
# Pairs of one program's folders that lean on each other both ways.
MUTUAL = {("editor/dialogs", "editor/trees"), ("editor/trees", "editor/dialogs")}
# OrvoODBC's folders make one library: any may use another's core.
UNORDERED = {"odbc"}
# Whole programs or libraries a program may use besides the platform.
PROGRAM_USES = {
    "charts": ["resources/tarnwick"],
    "editor": ["charts", "resources/tarnwick"],
    "odbc": ["profile"],
    "installer": ["resources/dorvik"],
    "setup": ["installer/common", "installer/prompt", "resources/setup"],
    "start": ["resources/start"],
    "profile": [],
}
# Folders without halves that hold windows.
UI_FOLDERS = {"platform/afx/ui", "charts/views", "charts/tools", "editor/program", "installer/prompt",
              "installer/ui", "odbc/ui"}
FREE = {"tests", "bench"}


def unit_of(path):
    """(unit, program, role, kind) of a file's path."""
    parts = path.split("/")
    top = parts[0]
    if top == "platform":
        layer = "/".join(parts[:2])
        if len(parts) > 3 and parts[2] == "ui":
            return layer + "/ui", "platform", layer, "ui"
        return layer, "platform", layer, None
    if top == "resources":
        return "/".join(parts[:2]), "resources", None, None
    if top in ORDERED or top in UNORDERED:
        role = "/".join(parts[:2]) if len(parts) > 2 else top
        if len(parts) > 3 and parts[2] in ("core", "ui"):
            return role + "/" + parts[2], top, role, parts[2]
        return role, top, role, "ui" if role in UI_FOLDERS else None
    return top, top, top, None


def allowed(source, target):
    """None when source may include target, else why not."""
    s_unit, s_prog, s_role, s_kind = unit_of(source)
    t_unit, t_prog, t_role, t_kind = unit_of(target)
    if s_prog in FREE or s_unit == t_unit:
        return None
    if s_kind == "core" and t_kind == "ui":
        return f"a core half ({s_unit}) names a ui half ({t_unit})"
    if s_prog == "platform":
        if t_prog != "platform":
            return f"the platform ({s_unit}) names a program's folder ({t_unit})"
        if t_unit not in PLATFORM_USES.get(s_unit, []) and t_role != s_role:
            return f"{s_unit} names {t_unit}, which is not below it"
        return None
    if t_prog == "platform":
        return None
    if t_prog == s_prog:
        if s_prog in UNORDERED or t_role == s_role or (s_role, t_role) in MUTUAL:
            return None
        order = ORDERED[s_prog]
        if order.index(t_role.split("/")[1]) < order.index(s_role.split("/")[1]):
            return None
        return f"{s_role} names {t_role}, which comes after it"
    uses = PROGRAM_USES.get(s_prog, [])
    if any(t_unit == u or t_unit.startswith(u + "/") for u in uses):
        return None
    return f"{s_prog} names {t_unit}, another program's folder"


def walk(root):
    for here, dirs, files in os.walk(root):
        rel = os.path.relpath(here, root)
        dirs[:] = sorted(d for d in dirs
                         if d not in SKIP_DIRS and not d.startswith("build")
                         and not (rel == "tests/layout" and d == "fixtures"))
        yield ("" if rel == "." else rel), sorted(files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--max-files", type=int, default=30)
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    misses = []
    headers = {}
    sources = []
    for rel, files in walk(root):
        code = [f for f in files if f.endswith(SOURCE)]
        top = rel.split(os.sep)[0] if rel else ""
        if top in CODE_FOLDERS and len(code) > args.max_files:
            misses.append(f"{rel}/: {len(code)} source files at one level (at most {args.max_files})")
        for f in code:
            path = os.path.join(rel, f) if rel else f
            sources.append(path)
            if f.endswith(".h"):
                headers.setdefault(f, []).append(path)

    for name, paths in sorted(headers.items()):
        if len(paths) > 1:
            misses.append(f"header name {name} found twice: {', '.join(paths)}")

    for path in sources:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for include in INCLUDE.findall(text):
            from_root = any(os.path.isfile(os.path.join(root, base, include)) for base in INCLUDE_ROOTS)
            beside = os.path.isfile(os.path.join(root, os.path.dirname(path), include))
            if beside and not from_root:
                misses.append(f"{path}: #include \"{include}\" is found only beside the file; "
                              f"name it from the root")
                continue
            target = next((os.path.normpath(os.path.join(base, include)) for base in INCLUDE_ROOTS
                           if os.path.isfile(os.path.join(root, base, include))), None)
            why = allowed(path, target) if target else None
            if why:
                misses.append(f"{path}: #include \"{include}\" goes up: {why}")

    for miss in misses:
        print(miss)
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
