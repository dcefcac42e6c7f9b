#!/usr/bin/env python3
"""Reads the first record of an output file as its format's own reader does and checks that every
field is found under the name expected, with its own value ("v0", "v1"... in field order).

Usage: read_names.py FORMAT FILE ENCODING EXPECTED_NAMES_JSON
FORMAT: csv, json, xml, xml-attr, html. Prints what differs and exits 1; exits 0 when all is found."""
import csv
import json
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402


def text_of(path, encoding):
    raw = open(path, "rb").read()
    if encoding == "ANSI":
        return raw.decode("cp1252")
    return raw.decode("utf-8-sig")


def first_record(fmt, path, encoding):
    if fmt == "csv":
        with open(path, encoding="cp1252" if encoding == "ANSI" else "utf-8-sig", newline="") as f:
            return next(csv.DictReader(f))
    if fmt == "json":
        return json.loads(text_of(path, encoding))[0]
    if fmt in ("xml", "xml-attr"):
        record = ET.parse(path).getroot()[0]
        if fmt == "xml-attr":
            return dict(record.attrib)
        return {child.tag: child.text for child in record}
    if fmt == "html":
        rows = file_readers.html_cells(text_of(path, encoding)).rows
        return dict(zip(rows[0], rows[1]))
    raise SystemExit("unknown format " + fmt)


def main():
    fmt, path, encoding, names = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
    want = {name: "v%d" % i for i, name in enumerate(names)}
    got = first_record(fmt, path, encoding)
    if got != want:
        print("%s read %r\n  expected %r" % (fmt, got, want))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
