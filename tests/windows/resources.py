#!/usr/bin/python3
"""Checks the resources of the Windows program, read from the .exe itself:
a manifest (resource type 24, ID 1) that asks for no elevation, and a version
resource with the project's version and names. The Windows versions that the
manifest names are windows_minimum.py's.
    windows_resources.py EXE VERSION COMPANY PRODUCT DESCRIPTION COPYRIGHT
"""
import sys
import xml.etree.ElementTree as ET

import pefile

RT_MANIFEST = 24
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"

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
        print("%s: manifest asInvoker, uiAccess false; version %s of %s by %s"
              % (exe, version, product, company))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
