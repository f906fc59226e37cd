#!/usr/bin/python3
"""Checks that the Windows program names one oldest Windows everywhere, and
that it can start there: the README's table of release files, the manifest's
<supportedOS> list, the operating-system and subsystem versions in the PE
header, and the documented minimum of every function the .exe imports
(IMPORTS, the reviewed list, imports.txt).
    minimum.py EXE README IMPORTS
"""
import re
import sys
import xml.etree.ElementTree as ET

import pefile

# Windows as Microsoft documents it, oldest first: the version numbers of
# "Operating System Version" (learn.microsoft.com/windows/win32/sysinfo/
# operating-system-version), which the subsystem version takes ("To prevent
# your application from running on operating systems older than Windows 7,
# set this option to 6.01", learn.microsoft.com/dotnet/visual-basic/reference/
# command-line-compiler/subsystemversion), and the <supportedOS> IDs of
# "Targeting your application for Windows" (learn.microsoft.com/windows/win32/
# sysinfo/targeting-your-application-at-windows-8-1). Windows 11 is 10.0 and
# has Windows 10's ID. Written from there, not from the files checked.
WINDOWS = [
    ("XP", (5, 1), None),
    ("Vista", (6, 0), "{e2011457-1546-43c5-a5fe-008deee3d3f0}"),
    ("7", (6, 1), "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"),
    ("8", (6, 2), "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"),
    ("8.1", (6, 3), "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"),
    ("10", (10, 0), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"),
]
NAMES = [name for name, _, _ in WINDOWS]
RT_MANIFEST = 24
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def claimed_oldest(readme):
    """The oldest Windows in the README's row for the Windows zip."""
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("|") and "windows-x86.zip" in line:
                match = re.search(r"\| Windows (\S+) to 11 \|", line)
                if match and match.group(1) in NAMES:
                    return match.group(1)
                break
    check(False, "%s: no row \"| ...windows-x86.zip | Windows <oldest> to 11 |\" in the table of release "
          "files" % readme)
    return None


def check_header(pe, oldest):
    version = WINDOWS[NAMES.index(oldest)][1]
    header = pe.OPTIONAL_HEADER
    for what, found in (
            ("operating-system", (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion)),
            ("subsystem", (header.MajorSubsystemVersion, header.MinorSubsystemVersion))):
        check(found == version, "the PE header's %s version is %d.%d, not %d.%d (Windows %s)"
              % ((what,) + found + version + (oldest,)))


def check_manifest(pe, oldest):
    text = None
    for kind in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        if kind.id == RT_MANIFEST:
            data = kind.directory.entries[0].directory.entries[0].data.struct
            text = pe.get_data(data.OffsetToData, data.Size)
    if not check(text is not None, "no manifest"):
        return
    named = {os.get("Id") for os in ET.fromstring(text).findall(".//%ssupportedOS" % COMPAT)}
    expected = {guid for _, _, guid in WINDOWS[NAMES.index(oldest):]}
    names = {guid: name for name, _, guid in WINDOWS}
    check(named == expected, "the manifest names %s as supported, not Windows %s to 11" % (
        ", ".join(sorted("Windows " + names.get(guid, guid) for guid in named)) or "no Windows", oldest))


def reviewed(path):
    """{(dll, function): the oldest Windows documented for it}, from IMPORTS."""
    imports = {}
    dll = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#")[0].split()
            if not words:
                continue
            if words[0].startswith("["):
                dll = words[0].strip("[]").lower()
            elif check(dll and len(words) <= 2 and (len(words) == 1 or words[1] in NAMES),
                       "%s:%d: not \"function [oldest Windows]\" under a [DLL]" % (path, number)):
                imports[(dll, words[0])] = words[1] if len(words) == 2 else "XP"
    return imports


def check_imports(pe, oldest, path):
    known = reviewed(path)
    found = set()
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        for function in entry.imports:
            name = function.name.decode() if function.name else "#%d" % function.ordinal
            found.add((entry.dll.decode().lower(), name))
    for dll, name in sorted(found):
        needs = known.get((dll, name))
        if not check(needs, "%s!%s is imported but not reviewed: look up its \"Minimum supported client\" on "
                     "learn.microsoft.com and add it to %s" % (dll, name, path)):
            continue
        check(NAMES.index(needs) <= NAMES.index(oldest), "%s!%s needs Windows %s, which is later than Windows %s"
              % (dll, name, needs, oldest))
    for dll, name in sorted(set(known) - found):
        check(False, "%s!%s is in %s but no longer imported: take it out" % (dll, name, path))
    return found, max((known[i] for i in found if i in known), key=NAMES.index, default=None)


def main():
    exe, readme, imports = sys.argv[1:]
    pe = pefile.PE(exe)
    oldest = claimed_oldest(readme)
    if oldest:
        check_header(pe, oldest)
        check_manifest(pe, oldest)
        found, newest = check_imports(pe, oldest, imports)
    for failure in failures:
        print("%s: %s" % (exe, failure), file=sys.stderr)
    if not failures:
        print("%s: Windows %s to 11 in the README, the manifest and the PE header; %d imports reviewed, the "
              "newest documented for Windows %s" % (exe, oldest, len(found), newest))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
