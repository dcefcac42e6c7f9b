#!/usr/bin/python3
"""Reads an exported file with the format's own python reader and prints one column's values, one a line.

usage: date_forms.py csv|html|xml|sheet|cells FILE COLUMN
       date_forms.py shown BOOK...   (converts the workbooks for "sheet" in one LibreOffice run)
  csv: python's csv (the first row the header); html: html.parser (the first row of the table the
  header, each row's cells); xml: xml.etree once xmllint takes the file (each child of the root a
  record, its children the fields); sheet: each cell of the workbook's first sheet as LibreOffice shows
  it (its number format applied); cells: openpyxl's kind of each cell, with the number format of a date
  ("datetime dd/mm/yyyy", "str").
"""
import csv
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402


def shown(paths):
    """Each workbook's first sheet as LibreOffice shows it, into <book>.shown.csv, by one LibreOffice run
    for the workbooks not yet converted."""
    todo = [p for p in paths if not os.path.exists(p + ".shown.csv")
            or os.path.getmtime(p + ".shown.csv") < os.path.getmtime(p)]
    if not todo:
        return
    with tempfile.TemporaryDirectory() as tmp:
        flt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false"
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", flt, "--outdir", tmp] + todo, check=True, capture_output=True, timeout=600)
        for p in todo:
            os.replace(os.path.join(tmp, os.path.splitext(os.path.basename(p))[0] + ".csv"), p + ".shown.csv")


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
    if kind == "sheet":
        shown([path])
        with open(path + ".shown.csv", newline="", encoding="utf-8") as f:
            return list(csv.reader(f))
    if kind == "cells":
        import openpyxl
        sheet = openpyxl.load_workbook(path).worksheets[0]
        rows = [[str(c.value) for c in sheet[1]]]
        for r in sheet.iter_rows(min_row=2):
            rows.append([type(c.value).__name__ + (" " + c.number_format if c.is_date else "") for c in r])
        return rows
    sys.exit("unknown kind " + kind)


def main():
    if sys.argv[1] == "shown":
        shown(sys.argv[2:])
        return
    kind, path, column = sys.argv[1:4]
    rows = table(kind, path)
    at = rows[0].index(column)
    for row in rows[1:]:
        print(row[at])


main()
