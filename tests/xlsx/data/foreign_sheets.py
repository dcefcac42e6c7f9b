#!/usr/bin/python3
"""Workbooks whose sheets need more than a plain export, and the record-level verdict on an export into them.
  foreign_sheets.py make <folder>    writes the workbooks below; prints one line per workbook: its file name
  foreign_sheets.py kept <original> <result> <sheet>
      .xls only: every BOUNDSHEET but <sheet>'s is still there in the same order with the same kind and
      visibility; macro, dialog and chart sheets are byte for byte as they were, and the shared strings their
      cells name have the same texts; every chart but <sheet>'s (chart sheets and embedded charts) has the same
      records, and the fonts, number formats and sheets they name by index are the same; the PROTECT flags of
      the globals and of every sheet but <sheet> are as they were. Prints "ok", or what differs and exits 1.
  foreign_sheets.py sheet <book> <sheet>
      The sheet names in order on the first line, then the texts and numbers of <sheet> by row (openpyxl in
      read-only mode, which passes a million empty rows by quickly; xlrd for .xls).
  foreign_sheets.py libreoffice <original> <result> <sheet>
      LibreOffice opens both (macro and chart sheets among their sheets) and saves them as .xlsx, which openpyxl
      reads: every sheet but <sheet> is there in the same order with the same values and the same charts showing
      the same ranges. Prints "ok", or what differs and exits 1.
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


def charts_xlsx(path):
    """A chart sheet (Chart1) before the numbers it shows, a sheet (Plot) with an embedded chart of them."""
    from openpyxl import Workbook
    from openpyxl.chart import BarChart, LineChart, Reference
    wb = Workbook()
    wb.active.title = "Data"
    wb.active["A1"] = "old"
    nums = wb.create_sheet("Numbers")
    for row in [("name", "n", "m"), ("a", 1, 4), ("b", 3, 2), ("c", 2, 5)]:
        nums.append(row)
    bar = BarChart()
    bar.title = "Counts"
    bar.add_data(Reference(nums, min_col=2, max_col=3, min_row=1, max_row=4), titles_from_data=True)
    bar.set_categories(Reference(nums, min_col=1, min_row=2, max_row=4))
    wb.create_chartsheet("Chart1", 1).add_chart(bar)
    plot = wb.create_sheet("Plot")
    plot["A1"] = "plot"
    line = LineChart()
    line.add_data(Reference(nums, min_col=3, min_row=1, max_row=4), titles_from_data=True)
    plot.add_chart(line, "C3")
    wb.create_sheet("Kept")["B2"] = 2.5
    wb.save(path)


def chart_sheet_xls(path):
    """charts_xlsx as LibreOffice writes it to .xls, where Chart1 is a worksheet holding its chart; made a chart
    sheet as Excel writes one: the chart's substream in the sheet's place, BOUNDSHEET kind 2."""
    import xlwt.CompoundDoc
    fb.by_libreoffice(path, charts_xlsx, "xls")
    parts = top_substreams(workbook_stream(path))
    entries = [r for r in parts[0] if r[0] == BOUNDSHEET]
    k = [boundsheet_name(r[1]) for r in entries].index("Chart1")
    sub = parts[1 + k]
    start = next(i for i, r in enumerate(sub) if i > 0 and r[0] == BOF)
    parts[1 + k] = substream_at(sub, start)
    entries[k][1] = entries[k][1][:5] + b"\x02" + entries[k][1][6:]
    xlwt.CompoundDoc.XlsDoc().save(path, fb.join(parts))


BOOKS = [
    ("full-last-row.xlsx", full_last_row_xlsx),
    ("full-last-row.xls", full_last_row_xls),
    ("macro-sheet.xls", macro_sheet_xls),
    ("dialog-sheet.xls", dialog_sheet_xls),
    ("protect4.xls", protect4_xls),
    ("chart-sheet.xls", chart_sheet_xls),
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


def top_substreams(data):
    """[globals records, each sheet's records], BOF to EOF, embedded charts inside their sheet."""
    parts, depth = [], 0
    for rec in fb.records(data):
        if rec[0] == BOF:
            if depth == 0:
                parts.append([])
            depth += 1
        if parts:
            parts[-1].append(rec)
        if rec[0] == EOF:
            depth -= 1
    return parts


def substream_at(recs, start):
    """The records of the substream whose BOF is recs[start], to its own EOF."""
    depth = 0
    for end in range(start, len(recs)):
        depth += 1 if recs[end][0] == BOF else -1 if recs[end][0] == EOF else 0
        if depth == 0:
            return recs[start:end + 1]
    return recs[start:]


def boundsheet_name(d):
    count, flag = d[6], d[7]
    return d[8:8 + 2 * count].decode("utf-16-le") if flag & 1 else d[8:8 + count].decode("latin-1")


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
        offset, hidden, kind = struct.unpack_from("<IBB", d)
        sheets.append((boundsheet_name(d), kind, hidden & 3, substream_at(fb.records(data[offset:]), 0)))
    return {"globals": glob, "sheets": sheets}


def is_kept_whole(sub):
    bof_type = struct.unpack_from("<H", sub[0][1], 2)[0]
    dialog = any(rid == WSBOOL and struct.unpack_from("<H", d)[0] & 0x0010 for rid, d in sub)
    return bof_type in (0x0040, CHART_BOF) or (bof_type == 0x0010 and dialog)


# ---- what the charts refer to: fonts, number formats and sheets of the workbook globals, by index

CHART_BOF, FONT, FORMAT, SUPBOOK, EXTERNSHEET = 0x0020, 0x0031, 0x041E, 0x01AE, 0x0017
FONTX, FBI, FBI2, IFMT, BRAI = 0x1026, 0x1060, 0x1068, 0x104E, 0x1051
# ptgRef3d and ptgArea3d in their three classes, and the size of the other tokens a series formula holds
REF3D, AREA3D = (0x3A, 0x5A, 0x7A), (0x3B, 0x5B, 0x7B)
OTHER_PTG = {0x10: 0, 0x15: 0, 0x24: 4, 0x44: 4, 0x25: 8, 0x45: 8, 0x29: 2, 0x49: 2}


def globals_tables(book):
    """The FONT records by font index (there is no font 4), the FORMAT texts by id, each EXTERNSHEET entry as
    the names of its first and last sheet (None for another workbook's), and the sheet names."""
    glob = book["globals"]
    # bit 0 of a FONT's flags is left to writers (some repeat the weight's bold there)
    fonts = [d[:2] + bytes([d[2] & 0xFE]) + d[3:] for rid, d in glob if rid == FONT]
    fonts[4:4] = [None]
    formats = {}
    for rid, d in glob:
        if rid == FORMAT:
            count, flag = struct.unpack_from("<HB", d, 2)
            formats[struct.unpack_from("<H", d)[0]] = d[5:5 + 2 * count].decode("utf-16-le") if flag & 1 else \
                d[5:5 + count].decode("latin-1")
    names = [n for n, _, _, _ in book["sheets"]]
    supbooks = [d for rid, d in glob if rid == SUPBOOK]
    internal = next((i for i, d in enumerate(supbooks) if len(d) == 4 and d[2:4] == b"\x01\x04"), None)
    xti = []
    for rid, d in glob:
        if rid == EXTERNSHEET:
            for k in range(struct.unpack_from("<H", d)[0]):
                book_index, first, last = struct.unpack_from("<HHH", d, 2 + 6 * k)
                sheet = lambda i: names[i] if i < len(names) else "#REF %d" % i
                xti.append((sheet(first), sheet(last)) if book_index == internal else None)
    return fonts, formats, xti


def series_refs(rgce, xti):
    """The 3-D references of a series formula, with the sheets they name."""
    out, pos = [], 0
    while pos < len(rgce):
        ptg = rgce[pos]
        if ptg in REF3D + AREA3D:
            size = 6 if ptg in REF3D else 10
            ixti = struct.unpack_from("<H", rgce, pos + 1)[0]
            out.append((xti[ixti] if ixti < len(xti) else "#XTI %d" % ixti, rgce[pos + 3:pos + 1 + size].hex()))
            pos += 1 + size
        elif ptg in OTHER_PTG:
            pos += 1 + OTHER_PTG[ptg]
        else:
            out.append(("ptg", rgce[pos:].hex()))
            break
    return out


def chart_refs(recs, tables):
    """Each font, number format and sheet the chart's records name, as what they name."""
    fonts, formats, xti = tables
    font = lambda i: fonts[i].hex() if i < len(fonts) and fonts[i] is not None else "#FONT %d" % i
    out = []
    for rid, d in recs:
        if rid == FONTX:
            out.append(("FONTX", font(struct.unpack_from("<H", d)[0])))
        elif rid in (FBI, FBI2):
            out.append(("FBI", font(struct.unpack_from("<H", d, 8)[0])))
        elif rid == IFMT:
            i = struct.unpack_from("<H", d)[0]
            out.append(("IFMT", formats.get(i, "built-in %d" % i)))
        elif rid == BRAI:
            cce = struct.unpack_from("<H", d, 6)[0]
            out.append(("BRAI", d[0], series_refs(d[8:8 + cce], xti)))
    return out


def charts_of(book):
    """{(sheet, n): (records, what they refer to)} of every chart: a chart sheet's (n = 0), the embedded ones."""
    tables = globals_tables(book)
    out = {}
    for name, _, _, sub in book["sheets"]:
        starts = [i for i, r in enumerate(sub) if r[0] == BOF and struct.unpack_from("<H", r[1], 2)[0] == CHART_BOF]
        for n, i in enumerate(starts):
            recs = substream_at(sub, i)
            out[(name, n)] = (recs, chart_refs(recs, tables))
    return out


def charts_kept(before, after, sheet):
    """Every chart but those of <sheet>: the same records, referring to the same fonts, formats and sheets."""
    problems = []
    now = charts_of(after)
    for key, (recs, refs) in charts_of(before).items():
        if key[0] == sheet:
            continue
        if key not in now:
            problems.append("chart %d of %s is gone" % (key[1], key[0]))
        elif now[key][0] != recs:
            problems.append("the records of chart %d of %s changed" % (key[1], key[0]))
        elif now[key][1] != refs:
            problems.append("chart %d of %s referred to\n%r\nand now to\n%r" % (key[1], key[0], refs, now[key][1]))
    return problems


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
    problems += charts_kept(before, after, sheet)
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
            books.append([(ws.title, [[c.value for c in row] for row in ws.iter_rows()],
                           [(type(ch).__name__, chart_ranges(ch)) for ch in ws._charts]) for ws in wb.worksheets])
        return books


def chart_ranges(chart):
    """The ranges of each series' title, categories and values, as openpyxl reads the chart."""
    out = []
    for series in chart.series:
        for part in (series.tx, series.cat, series.val):
            for ref in ("strRef", "numRef"):
                if getattr(part, ref, None) is not None:
                    out.append(getattr(part, ref).f)
    return out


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
