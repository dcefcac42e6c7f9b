#!/usr/bin/python3
"""Workbooks whose sheets need more than a plain export, and the record-level verdict on an export into them.
  foreign_sheets.py make <folder>    writes the workbooks below; prints one line per workbook: its file name
  foreign_sheets.py kept <original> <result> <sheet>
      .xls only: every BOUNDSHEET but <sheet>'s is still there in the same order with the same kind and
      visibility; macro and dialog sheets are byte for byte as they were, and the shared strings their cells
      name have the same texts; the PROTECT flags of the globals and of every sheet but <sheet> are as they
      were. Prints "ok", or what differs and exits 1.
  foreign_sheets.py sheet <book> <sheet>
      The sheet names in order on the first line, then the texts and numbers of <sheet> by row (openpyxl in
      read-only mode, which passes a million empty rows by quickly; xlrd for .xls).
  foreign_sheets.py libreoffice <original> <result> <sheet>
      LibreOffice opens both (macro sheets among their sheets): every sheet but <sheet> is there in the same
      order with the same values. Prints "ok", or what differs and exits 1.
The cell-level verdict (openpyxl, xlrd) is foreign_books.py's; its xlwt record editing is used here too.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import foreign_books as fb  # noqa: E402

BOF, EOF, BOUNDSHEET, PROTECT, PASSWORD, WSBOOL, LABELSST = 0x0809, 0x000A, 0x0085, 0x0012, 0x0013, 0x0081, 0x00FD


# ---- the workbooks

def full_last_row_xlsx(path):
    """Data's last row (1,048,576) is used; two sheets follow it."""
    from openpyxl import Workbook
    wb = Workbook()
    wb.active.title = "First"
    wb.active["A1"] = "first"
    data = wb.create_sheet("Data")
    data["A1"] = "old"
    data["A1048576"] = "last row"
    wb.create_sheet("Mid")["A1"] = "mid"
    wb.create_sheet("Last")["B2"] = 2.5
    wb.save(path)


def full_last_row_xls(path):
    """The same at the 65,536 rows of an .xls sheet."""
    import xlwt
    wb = xlwt.Workbook()
    wb.add_sheet("First").write(0, 0, "first")
    data = wb.add_sheet("Data")
    data.write(0, 0, "old")
    data.write(65535, 0, "last row")
    wb.add_sheet("Mid").write(0, 0, "mid")
    wb.add_sheet("Last").write(1, 1, 2.5)
    wb.save(path)


def xlwt_with(path, name, edit):
    """Data, the sheet `name` and Kept by xlwt; `name` shares the text "old" with Data and has its own;
    edit(sheet's records, its BOUNDSHEET record) changes it."""
    import xlwt
    wb = xlwt.Workbook()
    wb.add_sheet("Data").write(0, 0, "old")
    odd = wb.add_sheet(name)
    odd.write(0, 0, "old")
    odd.write(1, 0, name + " text")
    odd.write(2, 1, 42)
    kept = wb.add_sheet("Kept")
    kept.write(0, 0, "kept")
    kept.write(1, 1, 2.5)

    def change(parts):
        k = fb.sheet_index(wb, name)
        entry = [r for r in parts[0] if r[0] == BOUNDSHEET][k - 1]
        edit(parts[k], entry)
    fb.save_edited(wb, path, change)


def macro_sheet_xls(path):
    """An Excel 4 macro sheet: BOUNDSHEET kind 1, BOF substream type 0x0040."""
    def edit(recs, entry):
        recs[0][1] = recs[0][1][:2] + struct.pack("<H", 0x0040) + recs[0][1][4:]
        entry[1] = entry[1][:5] + b"\x01" + entry[1][6:]
    xlwt_with(path, "Macro1", edit)


def dialog_sheet_xls(path):
    """A dialog sheet: a worksheet substream whose WSBOOL has the dialog bit (0x0010)."""
    def edit(recs, entry):
        for rec in recs:
            if rec[0] == WSBOOL:
                rec[1] = struct.pack("<H", struct.unpack_from("<H", rec[1])[0] | 0x0010)
    xlwt_with(path, "Dialog1", edit)


def protect4_xls(path):
    """PROTECT records of 4 data bytes, as another spreadsheet program writes them: the workbook's structure,
    the sheet Kept (with its PASSWORD 0) and the sheet Guard (without PASSWORD) are protected."""
    import xlwt
    wb = xlwt.Workbook()
    wb.protect = True
    wb.add_sheet("Data").write(0, 0, "old")
    for name in ("Kept", "Guard"):
        ws = wb.add_sheet(name)
        ws.write(0, 0, name)
        ws.protect = True

    def edit(parts):
        for k, recs in enumerate(parts):
            if k == fb.sheet_index(wb, "Guard"):
                recs[:] = [r for r in recs if r[0] != PASSWORD]
            for rec in recs:
                if rec[0] == PROTECT:
                    rec[1] = rec[1] + b"\x00\x00"
    fb.save_edited(wb, path, edit)


BOOKS = [
    ("full-last-row.xlsx", full_last_row_xlsx),
    ("full-last-row.xls", full_last_row_xls),
    ("macro-sheet.xls", macro_sheet_xls),
    ("dialog-sheet.xls", dialog_sheet_xls),
    ("protect4.xls", protect4_xls),
]


def make(folder):
    os.makedirs(folder, exist_ok=True)
    for name, maker in BOOKS:
        maker(os.path.join(folder, name))
        print(name)


# ---- the verdict

def workbook_stream(path):
    import olefile
    with olefile.OleFileIO(path) as ole:
        return ole.openstream("Workbook" if ole.exists("Workbook") else "Book").read()


def read_book(path):
    """{"globals": records, "sheets": [(name, kind, hidden, records of its substream)]}, the substreams found
    at their BOUNDSHEET offsets as readers find them."""
    data = workbook_stream(path)
    recs = fb.records(data)
    glob = recs[:next(i for i, r in enumerate(recs) if r[0] == EOF) + 1]
    sheets = []
    for rid, d in glob:
        if rid != BOUNDSHEET:
            continue
        offset, hidden, kind, count, flag = struct.unpack_from("<IBBBB", d)
        name = d[8:8 + 2 * count].decode("utf-16-le") if flag & 1 else d[8:8 + count].decode("latin-1")
        sub, depth = [], 0
        for rec in fb.records(data[offset:]):
            sub.append(rec)
            depth += 1 if rec[0] == BOF else -1 if rec[0] == EOF else 0
            if depth == 0:
                break
        sheets.append((name, kind, hidden & 3, sub))
    return {"globals": glob, "sheets": sheets}


def is_kept_whole(sub):
    bof_type = struct.unpack_from("<H", sub[0][1], 2)[0]
    dialog = any(rid == WSBOOL and struct.unpack_from("<H", d)[0] & 0x0010 for rid, d in sub)
    return bof_type == 0x0040 or (bof_type == 0x0010 and dialog)


def protect_flag(recs):
    """The flag of the last PROTECT record (the one a reader keeps), None without one."""
    flags = [struct.unpack_from("<H", d)[0] != 0 for rid, d in recs if rid == PROTECT and len(d) >= 2]
    return flags[-1] if flags else None


def sst_texts(path, recs):
    import xlrd
    strings = xlrd.open_workbook(path, on_demand=True)._sharedstrings
    return [strings[struct.unpack_from("<I", d, 6)[0]] for rid, d in recs if rid == LABELSST]


def kept(original, result, sheet):
    before, after = read_book(original), read_book(result)
    problems = []
    others = [(n, k, h) for n, k, h, _ in before["sheets"] if n != sheet]
    now = [(n, k, h) for n, k, h, _ in after["sheets"] if n != sheet]
    if [e for e in now if e in others] != others:
        problems.append("the sheets (name, kind, visibility) were %r, are %r" % (others, now))
    subs = {n: sub for n, _, _, sub in after["sheets"]}
    for name, _, _, sub in before["sheets"]:
        if name == sheet or name not in subs:
            continue
        if is_kept_whole(sub):
            if subs[name] != sub:
                problems.append("the records of %s changed" % name)
            elif sst_texts(original, sub) != sst_texts(result, subs[name]):
                problems.append("the texts of %s were %r, are %r" % (name, sst_texts(original, sub),
                                                                      sst_texts(result, subs[name])))
        if protect_flag(sub) and protect_flag(subs[name]) != protect_flag(sub):
            problems.append("%s: PROTECT was %r, is %r" % (name, protect_flag(sub), protect_flag(subs[name])))
    if protect_flag(before["globals"]) and not protect_flag(after["globals"]):
        problems.append("the workbook's PROTECT was set, is %r" % protect_flag(after["globals"]))
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("ok")


def sheet(book, name):
    if fb.is_zip(book):
        from openpyxl import load_workbook
        wb = load_workbook(book, read_only=True)
        names = wb.sheetnames
        rows = [[c.value for c in row if c.value is not None] for row in wb[name].iter_rows()]
    else:
        import xlrd
        wb = xlrd.open_workbook(book)
        names = wb.sheet_names()
        sh = wb.sheet_by_name(name)
        rows = [[v for v in sh.row_values(r) if v != ""] for r in range(sh.nrows)]
    print(",".join(names))
    for row in rows:
        if row:
            print(" ".join(repr(v) for v in row))


def by_libreoffice(paths):
    """[(sheet name, rows of values)] of each workbook, as LibreOffice reads it (saved as .xlsx for openpyxl)."""
    import shutil
    import subprocess
    import tempfile
    from openpyxl import load_workbook
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for k, path in enumerate(paths):
            copies.append(os.path.join(tmp, "book%d.xls" % k))
            shutil.copyfile(path, copies[-1])
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile", "--convert-to",
                        "xlsx", "--outdir", tmp + "/out"] + copies, check=True, capture_output=True, timeout=300)
        books = []
        for copy in copies:
            wb = load_workbook(os.path.join(tmp, "out", os.path.basename(copy)[:-4] + ".xlsx"))
            books.append([(ws.title, [[c.value for c in row] for row in ws.iter_rows()]) for ws in wb.worksheets])
        return books


def kept_for_libreoffice(original, result, sheet):
    before, after = [[s for s in book if s[0] != sheet] for book in by_libreoffice([original, result])]
    if before != after:
        print("LibreOffice read the other sheets as\n%r\nbefore, and now as\n%r" % (before, after))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "kept":
        kept(*sys.argv[2:5])
    elif len(sys.argv) == 4 and sys.argv[1] == "sheet":
        sheet(*sys.argv[2:4])
    elif len(sys.argv) == 5 and sys.argv[1] == "libreoffice":
        kept_for_libreoffice(*sys.argv[2:5])
    else:
        raise SystemExit(__doc__)
