#!/usr/bin/python3
"""Reads an exported file with the format's own python reader and prints one column's values, one a line.

usage: date_forms.py csv|html|xml|sheet|cells|numbers FILE COLUMN
       date_forms.py shown BOOK...   (converts the workbooks for "sheet" in one LibreOffice run)
  csv: python's csv (the first row the header); html: html.parser (the first row of the table the
  header, each row's cells); xml: xml.etree once xmllint takes the file (each child of the root a
  record, its children the fields); sheet: each cell of the workbook's first sheet as LibreOffice shows
  it (its number format applied); cells: openpyxl's kind of each cell, with the number format of a date
  ("datetime dd/mm/yyyy", "str"); numbers: each cell as openpyxl (.xlsx) or xlrd (.xls) takes it, "number
  FORMAT VALUE" (a whole value without its point, another as python writes the double), "date FORMAT"
  or "text".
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


def number_text(value):
    value = float(value)
    return str(int(value)) if value.is_integer() else repr(value)


def number_cells(path):
    if file_readers.is_zip(path):
        import openpyxl
        sheet = openpyxl.load_workbook(path).worksheets[0]
        rows = [[str(c.value) for c in sheet[1]]]
        for r in sheet.iter_rows(min_row=2):
            rows.append(["date " + c.number_format if c.is_date
                         else "number %s %s" % (c.number_format, number_text(c.value))
                         if isinstance(c.value, (int, float)) and not isinstance(c.value, bool) else "text"
                         for c in r])
        return rows
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    rows = [[str(sheet.cell_value(0, c)) for c in range(sheet.ncols)]]
    for r in range(1, sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            form = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            row.append("date " + form if cell.ctype == xlrd.XL_CELL_DATE
                       else "number %s %s" % (form, number_text(cell.value)) if cell.ctype == xlrd.XL_CELL_NUMBER
                       else "text")
        rows.append(row)
    return rows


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
    if kind == "numbers":
        return number_cells(path)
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
