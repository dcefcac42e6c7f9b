#!/usr/bin/python3
"""Peers judge the workbooks of Excel exports.
  excel_judge.py sheets <book>                   sheet names in order, one a line (openpyxl; xlrd for .xls content)
  excel_judge.py check <book> <csv> <source.jsonl>
      every sheet of <book> starts with the header of <csv>; the data rows of the sheets, parts taken in
      split order (Data, Data_2, Data_3...), are the rows of <csv> (the reader's texts of the same export):
      fields that are numbers in the source documents are number cells of that value; in fields that hold
      dates in the source, a text of the reader's date form from 1900-03-01 on is a date cell of that
      instant to the millisecond (openpyxl a datetime, xlrd a date cell, LibreOffice the text of the date
      format: yyyy-mm-dd at midnight, else with the time and, when not whole, the milliseconds); others
      are text cells of the reader's text. A source "-" lets number cells equal to the text pass and
      takes every field as a date field. Read by openpyxl (XLSX content), xlrd 1.2 (both) and LibreOffice
      (each sheet to CSV).
  excel_judge.py dump <book> <sheet>             values, merged areas and conditional formats of one sheet
  excel_judge.py formats <book> <sheet>          number format of each number cell (openpyxl; xlrd for .xls
                                                 content, with "own" when its XF marks the format as its own)
  excel_judge.py numfmt-count <book> <format>    how many number formats of the workbook have that text, and how
                                                 many cell formats use one of them (xlrd for .xls content, the
                                                 styles part for XLSX content)
  excel_judge.py texts <book> <sheet> <ref>...   per cell: its type and text as the sheet's XML holds them (shared
                                                 strings looked up; "none" for no cell), and openpyxl's value
  excel_judge.py make <kind> <book>              workbooks made by openpyxl: "around" (sheets A, Data, B with
                                                 merged cells and conditional formats), "listing" (Data with
                                                 A1:D1 header, Summary, an empty Sheet3),
                                                 "around-xls" (A, Data, B by xlwt)
"""
import csv
import datetime
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from file_readers import book_sheets, is_zip  # noqa: E402


def is_zip_name(path):
    return path.lower().endswith((".xlsx", ".xlsm"))


def load_package(path, **kw):
    """openpyxl reads packages whatever their file name."""
    from openpyxl import load_workbook
    with open(path, "rb") as f:
        return load_workbook(f, **kw)


def by_openpyxl(path):
    return book_sheets(path, "xlsx")


def by_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path)
    out = []
    for sh in book.sheets():
        rows = []
        for r in range(sh.nrows):
            row = []
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype in (0, 6):
                    row.append(None)
                elif cell.ctype == 2:
                    row.append(float(cell.value))
                elif cell.ctype == 1:
                    row.append(cell.value)
                elif cell.ctype == 3:
                    row.append(("date", xlrd.xldate.xldate_as_datetime(cell.value, book.datemode)))
                elif cell.ctype == 4:
                    row.append(bool(cell.value))
                else:
                    row.append(("ctype", cell.ctype, cell.value))
            rows.append(row)
        out.append((sh.name, rows))
    return out


def by_libreoffice(path, names):
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        ext = ".xlsx" if is_zip(path) else ".xls"
        src = os.path.join(tmp, "book" + ext)
        with open(path, "rb") as f, open(src, "wb") as g:
            g.write(f.read())
        flt = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", flt, "--outdir", tmp, src], check=True, capture_output=True, timeout=300)
        for name in names:
            files = glob.glob(os.path.join(tmp, "book-" + name + ".csv"))
            if not files and len(names) == 1:
                files = glob.glob(os.path.join(tmp, "book.csv"))
            if not files:
                raise SystemExit("LibreOffice wrote no CSV for sheet %r: %s" % (name, os.listdir(tmp)))
            with open(files[0], newline="", encoding="utf-8") as f:
                out.append((name, [[v if v != "" else None for v in row] for row in csv.reader(f)]))
    return out


def part_order(name):
    m = re.match(r"^(.*)_(\d+)$", name)
    return int(m.group(2)) if m else 1


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


FIRST_DATE = datetime.datetime(1900, 3, 1)


def reader_date(text):
    """The instant of a text in the reader's date form (yyyy-mm-ddThh:nn:ss.zzz), else None."""
    if not re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$", text):
        return None
    try:
        return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f")
    except ValueError:
        return None


def millis(d):
    return round((d - datetime.datetime(1900, 1, 1)) / datetime.timedelta(milliseconds=1))


def shown_date(d):
    """The text LibreOffice shows for a date cell of the writer's format for that value."""
    if d.hour == d.minute == d.second == d.microsecond == 0:
        return d.strftime("%Y-%m-%d")
    if d.microsecond // 1000:
        return d.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (d.microsecond // 1000)
    return d.strftime("%Y-%m-%d %H:%M:%S")


def date_cell_ok(reader, v, when):
    if reader == "openpyxl":
        return isinstance(v, datetime.datetime) and millis(v) == millis(when)
    if reader == "xlrd":
        return isinstance(v, tuple) and v[0] == "date" and millis(v[1]) == millis(when)
    return v == shown_date(when)


def is_date_value(v):
    return isinstance(v, dict) and "$date" in v


def check(book, csv_path, source):
    with open(csv_path, newline="", encoding="utf-8-sig") as f:
        expected = list(csv.reader(f))
    header, rows = expected[0], expected[1:]
    # Without a source ("-") a number cell passes when it equals the text.
    docs = [] if source == "-" else [json.loads(line) for line in open(source, encoding="utf-8") if line.strip()]
    # A null or missing value (the text road's "null") is an empty cell; a string "null" stays text.
    numeric = {k for k in header if docs and any(d.get(k) is not None for d in docs) and
               all(is_number(d[k]) for d in docs if d.get(k) is not None)}
    string_nulls = {k for k in header if any(d.get(k) == "null" for d in docs)}
    # Booleans are Boolean cells.
    booleans = {k for k in header if docs and any(d.get(k) is not None for d in docs) and
                all(isinstance(d[k], bool) for d in docs if d.get(k) is not None)}
    # Fields of dates alone; a date in a field whose documents mix kinds is a date cell too, its texts text.
    dated = {k for k in header if not docs or (any(is_date_value(d.get(k)) for d in docs) and
                                               all(is_date_value(d[k]) for d in docs if d.get(k) is not None))}
    some_dates = {k for k in header if any(is_date_value(d.get(k)) for d in docs)}
    readers = [("xlrd", by_xlrd(book))]
    if is_zip(book):
        readers.insert(0, ("openpyxl", by_openpyxl(book)))
    names = [n for n, _ in readers[0][1]]
    readers.append(("libreoffice", by_libreoffice(book, names)))
    problems = []
    for reader, sheets in readers:
        got = []
        for name, sheet_rows in sorted(sheets, key=lambda s: part_order(s[0])):
            sheet_rows = [r for r in sheet_rows if any(v is not None for v in r)]
            first = [("" if v is None else str(v)) for v in (sheet_rows[0] if sheet_rows else [])]
            first += [""] * (len(header) - len(first))
            if first[:len(header)] != header:
                problems.append("%s: sheet %s header %r, expected %r" % (reader, name, first, header))
            got += sheet_rows[1:]
        if len(got) != len(rows):
            problems.append("%s: %d data rows, expected %d" % (reader, len(got), len(rows)))
        for i, (g, e) in enumerate(zip(got, rows)):
            g = list(g) + [None] * (len(header) - len(g))
            for j, name in enumerate(header):
                v, text = g[j], e[j]
                null = text == "null" and name not in string_nulls
                if null:
                    # Without the documents a text column's "null" may be the string itself.
                    ok = v is None or (not docs and name not in numeric and name not in dated and v == text)
                    if not ok and len(problems) < 20:
                        problems.append("%s: row %d field %s: %r, expected no cell for null" % (reader, i + 1, name, v))
                    continue
                if name in booleans or (not docs and text in ("true", "false") and not isinstance(v, str)) or (
                        not docs and reader == "libreoffice" and text in ("true", "false") and v in ("1", "0")):
                    # LibreOffice's CSV gives a Boolean cell's value: TRUE or 1.
                    ok = v is (text == "true") or (
                        reader == "libreoffice" and str(v).lower() in (text, "1" if text == "true" else "0"))
                    if not ok and len(problems) < 20:
                        problems.append("%s: row %d field %s: %r, expected the Boolean %s" % (reader, i + 1, name, v, text))
                    continue
                when = reader_date(text) if name in dated or name in some_dates else None
                if when is not None and when >= FIRST_DATE:
                    ok = date_cell_ok(reader, v, when)
                    if not ok and len(problems) < 20:
                        problems.append("%s: row %d field %s: %r, expected the date %s" % (reader, i + 1, name, v, text))
                    continue
                if name in numeric and text != "":
                    ok = not isinstance(v, str) or reader == "libreoffice"
                    try:
                        ok = ok and float(v) == float(text)
                    except (TypeError, ValueError):
                        ok = False
                else:
                    ok = (v if v is not None else "") == text
                    if not ok and not docs and isinstance(v, float):
                        try:
                            ok = v == float(text)
                        except ValueError:
                            ok = False
                if not ok and len(problems) < 20:
                    problems.append("%s: row %d field %s: %r, expected %s %r" % (
                        reader, i + 1, name, v, "number" if name in numeric else "text", text))
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("ok %d rows, %d numeric fields, %d date fields, readers %s" % (
        len(rows), len(numeric), len(dated) if docs else 0, ",".join(r for r, _ in readers)))


def sheets(book):
    for name, _ in (by_openpyxl(book) if is_zip(book) else by_xlrd(book)):
        print(name)


def dump(book, sheet):
    if not is_zip(book):
        import xlrd
        sh = xlrd.open_workbook(book, formatting_info=True).sheet_by_name(sheet)
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                if sh.cell(r, c).ctype not in (0, 6):
                    print(xlrd.cellname(r, c), repr(sh.cell(r, c).value))
        for r1, r2, c1, c2 in sorted(sh.merged_cells):
            print("merged", xlrd.cellname(r1, c1) + ":" + xlrd.cellname(r2 - 1, c2 - 1))
        return
    ws = load_package(book)[sheet]
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                print(c.coordinate, repr(c.value))
    for rng in sorted(str(r) for r in ws.merged_cells.ranges):
        print("merged", rng)
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            print("conditional", str(cf.sqref), rule.type, rule.operator, rule.formula)


def formats(book, sheet):
    if not is_zip(book):
        import xlrd
        wb = xlrd.open_workbook(book, formatting_info=True)
        sh = wb.sheet_by_name(sheet)
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype in (2, 3):
                    xf = wb.xf_list[cell.xf_index]
                    print(xlrd.cellname(r, c), wb.format_map[xf.format_key].format_str,
                          "own" if xf._format_flag else "style's")
        return
    ws = load_package(book)[sheet]
    for row in ws.iter_rows():
        for c in row:
            if is_number(c.value) or hasattr(c.value, "year") or hasattr(c.value, "hour"):
                print(c.coordinate, c.number_format)


def numfmt_count(book, text):
    if not is_zip(book):
        import xlrd
        wb = xlrd.open_workbook(book, formatting_info=True)
        keys = {k for k, f in wb.format_map.items() if f.format_str == text}
        print(len(keys), sum(1 for xf in wb.xf_list if xf.format_key in keys))
        return
    import zipfile
    import xml.etree.ElementTree as ET
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    with zipfile.ZipFile(book) as z:
        styles = ET.fromstring(z.read("xl/styles.xml"))
    ids = {f.get("numFmtId") for f in styles.findall("m:numFmts/m:numFmt", ns) if f.get("formatCode") == text}
    print(len(ids), sum(1 for xf in styles.findall("m:cellXfs/m:xf", ns) if xf.get("numFmtId") in ids))


def texts(book, sheet, refs):
    import zipfile
    import xml.etree.ElementTree as ET
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    rel = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
    with zipfile.ZipFile(book) as z:
        wb = ET.fromstring(z.read("xl/workbook.xml"))
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        rid = next(e.get(rel) for e in wb.iter("{%s}sheet" % ns["m"]) if e.get("name") == sheet)
        target = next(r.get("Target") for r in rels if r.get("Id") == rid).lstrip("/")
        part = ET.fromstring(z.read(target if target.startswith("xl/") else "xl/" + target))
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", ns):
                shared.append("".join(t.text or "" for t in si.iter("{%s}t" % ns["m"])))
    cells = {c.get("r"): c for c in part.iter("{%s}c" % ns["m"])}
    values = load_package(book)[sheet]
    for ref in refs:
        c = cells.get(ref)
        if c is None:
            kind, text = "none", None
        else:
            kind = c.get("t", "n")
            if kind == "s":
                text = shared[int(c.find("m:v", ns).text)]
            elif kind == "inlineStr":
                is_ = c.find("m:is", ns)
                text = None if is_ is None else "".join(t.text or "" for t in is_.iter("{%s}t" % ns["m"]))
            else:
                v = c.find("m:v", ns)
                text = None if v is None else v.text
        print(ref, kind, repr(text), repr(values[ref].value))


def make(kind, path):
    if kind.startswith("sheets:"):
        # A workbook of the named sheets in that order, each holding its name in A1.
        names = kind[len("sheets:"):].split(",")
        if not is_zip_name(path):
            import xlwt
            wb = xlwt.Workbook()
            for name in names:
                wb.add_sheet(name).write(0, 0, name)
            wb.save(path)
            return
        from openpyxl import Workbook
        wb = Workbook()
        wb.active.title = names[0]
        for name in names[1:]:
            wb.create_sheet(name)
        for name in names:
            wb[name]["A1"] = name
        wb.save(path)
        return
    if kind == "around-xls":
        import xlwt
        wb = xlwt.Workbook()
        a = wb.add_sheet("A")
        a.write(0, 0, "left")
        a.write(0, 1, 1.25)
        a.write_merge(1, 2, 0, 2, "merged")
        wb.add_sheet("Data").write(0, 0, "old")
        b = wb.add_sheet("B")
        b.write(0, 0, "right")
        b.write(3, 3, 7)
        wb.save(path)
        return
    from openpyxl import Workbook
    from openpyxl.formatting.rule import CellIsRule
    from openpyxl.styles import PatternFill
    wb = Workbook()
    if kind == "around":
        a = wb.active
        a.title = "A"
        a["A1"], a["B1"], a["A2"] = "left", 1.25, "merged"
        a.merge_cells("A2:C3")
        a.conditional_formatting.add("B1:B10", CellIsRule(operator="greaterThan", formula=["1"],
                                                          fill=PatternFill("solid", fgColor="FFFF0000")))
        d = wb.create_sheet("Data")
        d["A1"], d["A2"] = "old", "old data"
        b = wb.create_sheet("B")
        b["A1"], b["D4"] = "right", 7
        b.merge_cells("D4:E5")
        b.conditional_formatting.add("A1:A3", CellIsRule(operator="equal", formula=['"right"'],
                                                         fill=PatternFill("solid", fgColor="FF00FF00")))
    elif kind == "listing":
        d = wb.active
        d.title = "Data"
        d["A1"], d["B1"], d["D1"] = "id", "name", "price"
        d["A2"], d["B2"], d["D2"] = 1, "pen", 1.5
        d["A3"] = 2
        s = wb.create_sheet("Summary")
        s["A1"] = "total"
        wb.create_sheet("Sheet3")
    else:
        raise SystemExit("unknown kind " + kind)
    wb.save(path)


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "check":
        check(*sys.argv[2:5])
    elif cmd == "sheets":
        sheets(sys.argv[2])
    elif cmd == "make":
        make(sys.argv[2], sys.argv[3])
    elif cmd == "texts":
        texts(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif cmd == "dump":
        dump(sys.argv[2], sys.argv[3])
    elif cmd == "formats":
        formats(sys.argv[2], sys.argv[3])
    elif cmd == "numfmt-count":
        numfmt_count(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
