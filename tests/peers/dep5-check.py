#!/usr/bin/python3
"""Reads a copyright file the way Debian's tools do (python3-debian, strict)
and names what a reviewer would reject: no machine-readable header, a field
that does not parse, no "Files: *", a paragraph without copyright, a license
named but nowhere written out. Prints "copyright: <holder line>" per Files
paragraph when the file is sound; exits 1 with the faults otherwise."""
import re
import sys

from debian.copyright import Copyright, Error as CopyrightError

path = sys.argv[1]
try:
    with open(path, encoding="utf-8") as f:
        copyright = Copyright(f, strict=True)
except (CopyrightError, ValueError, UnicodeDecodeError) as error:
    print(f"{path}: {error}")
    sys.exit(1)

faults = []
header = copyright.header
if not header.upstream_name:
    faults.append("no Upstream-Name")
written = set()
for paragraph in copyright.all_license_paragraphs():
    if not paragraph.license.text.strip():
        faults.append(f"License paragraph {paragraph.license.synopsis} has no text")
    written.add(paragraph.license.synopsis)

files = list(copyright.all_files_paragraphs())
if not any("*" in paragraph.files for paragraph in files):
    faults.append("no Files: * paragraph")
for paragraph in files:
    label = " ".join(paragraph.files)
    if not (paragraph.copyright or "").strip():
        faults.append(f"Files: {label} has no Copyright")
    if paragraph.license is None:
        faults.append(f"Files: {label} has no License")
        continue
    if paragraph.license.text.strip():
        continue
    for name in re.split(r"\s+(?:or|and)\s+|,\s*", paragraph.license.synopsis):
        if name and name not in written:
            faults.append(f"Files: {label}: license {name} is not written out")

if faults:
    print("\n".join(f"{path}: {fault}" for fault in faults))
    sys.exit(1)
for paragraph in files:
    for line in paragraph.copyright.splitlines():
        print(f"copyright: {line.strip()}")
