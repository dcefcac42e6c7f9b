#!/usr/bin/python3
"""Workbooks a person edited, as other programs write them, and what a reader finds in them.

usage: append_headers.py make FOLDER CASE=CELL,CELL... ...
       append_headers.py rows BOOK
  make: for each case a sheet "Data" whose first row holds the cells and whose second row holds
  "was <cell>" under each, written by openpyxl (<case>.openpyxl.xlsx) and xlwt (<case>.xlwt.xls), and the
  openpyxl book saved again by LibreOffice as .xlsx and .xls (<case>.libreoffice.xlsx/.xls, one
  LibreOffice run for each format, all the cases at once); prints the books made, one a line.
  rows: the rows of the sheet "Data" as openpyxl (.xlsx) or xlrd (.xls) reads them, as JSON (an empty cell
  null, a whole number without its point).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402


def make(folder, cases):
    import openpyxl
    import xlwt
    os.makedirs(folder, exist_ok=True)
    made = []
    for case in cases:
        name, cells = case.split("=", 1)
        cells = cells.split(",")
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Data"
        sheet.append(cells)
        sheet.append(["was " + c for c in cells])
        book.create_sheet("Other").append(["kept"])
        path = os.path.join(folder, name + ".openpyxl.xlsx")
        book.save(path)
        made.append(path)
        book = xlwt.Workbook()
        sheet = book.add_sheet("Data")
        for col, cell in enumerate(cells):
            sheet.write(0, col, cell)
            sheet.write(1, col, "was " + cell)
        book.add_sheet("Other").write(0, 0, "kept")
        path = os.path.join(folder, name + ".xlwt.xls")
        book.save(path)
        made.append(path)
    sources = [p for p in made if p.endswith(".openpyxl.xlsx")]
    with tempfile.TemporaryDirectory() as tmp:  # one profile for both runs: making it is the slow part
        for fmt, filt in (("xlsx", "xlsx:Calc MS Excel 2007 XML"), ("xls", "xls:MS Excel 97")):
            out = os.path.join(tmp, fmt)
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                            "--convert-to", filt, "--outdir", out] + sources,
                           check=True, capture_output=True, timeout=600)
            for src in sources:
                base = os.path.basename(src)[:-len(".openpyxl.xlsx")]
                path = os.path.join(folder, base + ".libreoffice." + fmt)
                shutil.move(os.path.join(out, base + ".openpyxl." + fmt), path)
                made.append(path)
    for path in made:
        print(path)


def whole(value):
    return int(value) if isinstance(value, float) and value.is_integer() else value


def rows(book):
    for name, sheet_rows in file_readers.book_sheets(book):
        if name == "Data":
            while sheet_rows and all(v is None for v in sheet_rows[-1]):
                sheet_rows.pop()
            print(json.dumps([[whole(v) for v in r] for r in sheet_rows]))
            return
    sys.exit("no sheet Data in " + book)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 3 and sys.argv[1] == "rows":
        rows(sys.argv[2])
    else:
        sys.exit(__doc__)
