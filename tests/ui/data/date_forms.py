#!/usr/bin/python3
"""Reads an exported file with the format's own python reader and prints one column's values, one a line.

usage: date_forms.py csv|html|xml FILE COLUMN
  csv: python's csv (the first row the header); html: html.parser (the first row of the table the
  header, each row's cells); xml: xml.etree once xmllint takes the file (each child of the root a
  record, its children the fields).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402


def table(kind, path):
    if kind == "csv":
        return file_readers.csv_rows(path)
    if kind == "html":
        with open(path, encoding="utf-8") as f:
            return file_readers.html_cells(f.read()).rows
    if kind == "xml":
        records = file_readers.xml_records(path)
        if not records:
            return [[]]
        return [[name for name, _ in records[0]]] + [[text or "" for _, text in r] for r in records]
    sys.exit("unknown kind " + kind)


def main():
    kind, path, column = sys.argv[1:4]
    rows = table(kind, path)
    at = rows[0].index(column)
    for row in rows[1:]:
        print(row[at])


main()
