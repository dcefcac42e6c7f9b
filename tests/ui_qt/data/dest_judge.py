#!/usr/bin/env python3
"""Reads the destination pages' output files with the formats' own readers and prints what they hold.

usage: dest_judge.py cells BOOK            every sheet's name and cell values (openpyxl, xlrd for .xls content)
       dest_judge.py sheets BOOK           the sheet names
       dest_judge.py formulas BOOK         per sheet a line: name, tab, cells as written (openpyxl, .xlsx)
       dest_judge.py make KIND PATH        a workbook made by a peer: openpyxl, formula, xlwt, lo-xlsx, lo-xls
       dest_judge.py add-sheet BOOK NAME TEXT   a sheet of one cell added to an .xlsx by openpyxl, as a person adds one
       dest_judge.py csv FILE ENC DELIM QUOTE   the rows as JSON (python csv)
       dest_judge.py json FILE ENC LAYOUT  the records as JSON (python json)
       dest_judge.py xpath FILE EXPR       the XPath value as xmllint reads the file
       dest_judge.py html FILE ENC         the table's rows as JSON (html.parser)
       dest_judge.py datecells BOOK HEADER [SHEET]  per cell under the header of the first sheet, or of the
                                           sheet named (openpyxl, .xlsx): the value's type and the cell's number
                                           format
       dest_judge.py sqlite FILE TABLE COLS KEY SEED   the rows after sqlite3 ran the script on a table of
                                           the columns (KEY unique, holding the SEED keys first)
"""
import csv
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from file_readers import book_sheets, html_cells  # noqa: E402


def make(kind, path):
    if kind == "xlwt":
        import xlwt
        wb = xlwt.Workbook()
        wb.add_sheet("Orders").write(0, 0, "id")
        wb.add_sheet("Empty")
        s = wb.add_sheet("Summary")
        s.write(0, 0, "total")
        s.write(1, 0, 3)
        wb.save(path)
        return
    from openpyxl import Workbook
    wb = Workbook()
    d = wb.active
    d.title = "Orders"
    d["A1"], d["A2"] = "id", 1
    wb.create_sheet("Empty")
    s = wb.create_sheet("Summary")
    s["A1"], s["A2"] = "total", 3
    if kind == "formula":
        # three sheets that hold rows, one of them a formula over another
        wb.remove(wb["Empty"])
        s["A2"] = "=SUM(Orders!A2:A3)"
        wb.create_sheet("Notes")["A1"] = "keep me"
        wb.save(path)
        return
    if kind == "openpyxl":
        wb.save(path)
        return
    if kind == "customers":
        # the sheet's header names the fields of the customers, in an order of its own, so rows can be
        # appended under it
        fields = ["email", "name", "born", "vip", "address", "phones", "credit", "visits", "notes", "tags"]
        for col, field in enumerate(fields, 1):
            d.cell(1, col, field)
        d["A2"], d["B2"] = None, "Old Name"
        wb.save(path)
        return
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "made.xlsx")
        wb.save(src)
        target = {"lo-xlsx": "xlsx:Calc MS Excel 2007 XML", "lo-xls": "xls:MS Excel 97"}[kind]
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", target, "--outdir", os.path.join(tmp, "out"), src],
                       check=True, capture_output=True, timeout=300)
        out = os.path.join(tmp, "out", os.listdir(os.path.join(tmp, "out"))[0])
        shutil.copyfile(out, path)


def text_of(path, enc):
    with open(path, "rb") as f:
        data = f.read()
    return data.decode(enc)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "cells":
        print(json.dumps(book_sheets(args[0]), ensure_ascii=False, default=str))
    elif cmd == "formulas":
        # one line per sheet: its name, a tab and its cells as written (formulas as their text)
        from openpyxl import load_workbook
        with open(args[0], "rb") as f:
            wb = load_workbook(f)
        for ws in wb.worksheets:
            rows = [list(r) for r in ws.iter_rows(values_only=True)]
            print(ws.title + "\t" + json.dumps(rows, ensure_ascii=False, default=str))
    elif cmd == "sheets":
        for name, _ in book_sheets(args[0]):
            print(name)
    elif cmd == "make":
        make(args[0], args[1])
    elif cmd == "add-sheet":
        from openpyxl import load_workbook
        path, name, text = args
        wb = load_workbook(path)
        wb.create_sheet(name)["A1"] = text
        wb.save(path)
    elif cmd == "csv":
        path, enc, delim, quote = args
        text = text_of(path, enc)
        delim = "\t" if delim == "TAB" else delim
        rows = list(csv.reader(text.splitlines(keepends=True), delimiter=delim, quotechar=quote or None,
                               quoting=csv.QUOTE_MINIMAL if quote else csv.QUOTE_NONE))
        print(json.dumps(rows, ensure_ascii=False))
    elif cmd == "json":
        path, enc, layout = args
        text = text_of(path, enc)
        if layout == "lines":
            records = [json.loads(line) for line in text.splitlines() if line.strip()]
        elif layout == "onebyone":
            records = json.loads("[" + text + "]")
        else:
            records = json.loads(text)
        print(json.dumps(records, ensure_ascii=False, sort_keys=True))
    elif cmd == "xpath":
        path, expr = args
        done = subprocess.run(["xmllint", "--xpath", expr, path], capture_output=True, timeout=300)
        if done.returncode != 0:
            raise SystemExit("xmllint refused %s: %s" % (path, done.stderr.decode(errors="replace")))
        sys.stdout.write(done.stdout.decode("utf-8"))
    elif cmd == "html":
        print(json.dumps(html_cells(text_of(args[0], args[1]), ("td", "th")).rows, ensure_ascii=False))
    elif cmd == "datecells":
        from openpyxl import load_workbook
        book = load_workbook(args[0])
        ws = book[args[2]] if len(args) > 2 else book.worksheets[0]
        rows = list(ws.iter_rows())
        at = [c.value for c in rows[0]].index(args[1])
        for row in rows[1:]:
            print(type(row[at].value).__name__, row[at].number_format)
    elif cmd == "sqlite":
        path, table, columns, key, seed = args
        db = sqlite3.connect(":memory:")
        cols = columns.split(",")
        db.execute('create table "%s" (%s)' % (table, ", ".join(
            '"%s"%s' % (c, " unique" if c == key else "") for c in cols)))
        for value in filter(None, seed.split(",")):
            db.execute('insert into "%s" ("%s") values (?)' % (table, key), (value,))
        with open(path, encoding="utf-8") as f:
            script = f.read()
        db.executescript(script)
        rows = db.execute('select * from "%s" order by 1' % table.replace('"', '""')).fetchall()
        print(json.dumps(rows, ensure_ascii=False))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
