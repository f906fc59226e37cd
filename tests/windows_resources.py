#!/usr/bin/python3
"""Checks the resources of the Windows program, read from the .exe itself:
a manifest (resource type 24, ID 1) that asks for no elevation and names the
Windows versions, and a version resource with the project's version and names.
    windows_resources.py EXE VERSION COMPANY PRODUCT DESCRIPTION COPYRIGHT
"""
import sys
import xml.etree.ElementTree as ET

import pefile

RT_MANIFEST = 24
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
# The IDs that Windows looks for in <supportedOS>, as Microsoft documents them in
# "Targeting your application for Windows" (learn.microsoft.com/windows/win32/
# sysinfo/targeting-your-application-at-windows-8-1) and "Application manifests"
# (learn.microsoft.com/windows/win32/sbscs/application-manifests). Written from
# there, not from the manifest: a copy of the manifest would pass whatever it says.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def manifest(pe):
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_MANIFEST:
            continue
        for entry in kind.directory.entries:
            if entry.id == 1:
                data = entry.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def check_manifest(pe):
    text = manifest(pe)
    if not check(text is not None, "no manifest (resource type 24, ID 1)"):
        return
    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        check(False, "the manifest is not XML: %s" % error)
        return
    levels = root.findall(".//%srequestedExecutionLevel" % ASM_V3)
    if check(len(levels) == 1, "the manifest has %d requestedExecutionLevel elements, not 1" % len(levels)):
        level = levels[0]
        check(level.get("level") == "asInvoker",
              "the manifest asks for level=\"%s\", not asInvoker" % level.get("level"))
        check(level.get("uiAccess") == "false",
              "the manifest has uiAccess=\"%s\", not false" % level.get("uiAccess"))
    ids = {os.get("Id") for os in root.findall(".//%ssupportedOS" % COMPAT)}
    for guid, name in SUPPORTED_OS.items():
        check(guid in ids, "the manifest does not name Windows %s as supported" % name)
    check(ids <= set(SUPPORTED_OS), "the manifest names unknown Windows versions: %s" % (ids - set(SUPPORTED_OS)))


def check_version(pe, version, company, product, description, copyright):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    if not check(strings, "no version resource"):
        return
    expected = {
        "CompanyName": company,
        "ProductName": product,
        "InternalName": product,
        "OriginalFilename": product + ".exe",
        "FileDescription": description,
        "FileVersion": version,
        "ProductVersion": version,
        "LegalCopyright": "Copyright (C) " + copyright,
    }
    for key, value in expected.items():
        check(strings.get(key) == value, "version resource: %s is %r, not %r" % (key, strings.get(key), value))
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [int(n) for n in version.split(".")] + [0] * 4
    packed = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
    for name, ms, ls in (("FILEVERSION", fixed.FileVersionMS, fixed.FileVersionLS),
                         ("PRODUCTVERSION", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        check((ms, ls) == packed, "version resource: %s is %d.%d.%d.%d, not %s" % (
            name, ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF, version))


def main():
    exe, version, company, product, description, copyright = sys.argv[1:]
    pe = pefile.PE(exe)
    check_manifest(pe)
    check_version(pe, version, company, product, description, copyright)
    for failure in failures:
        print("%s: %s" % (exe, failure), file=sys.stderr)
    if not failures:
        print("%s: manifest asInvoker, uiAccess false, Windows Vista to 11; version %s of %s by %s"
              % (exe, version, product, company))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
