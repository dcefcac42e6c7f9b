#!/usr/bin/env python3
"""Judges XLS reading with xlrd and olefile.

  xls_judge.py cells FILE DUMP    DUMP (our reader's view) holds the cells xlrd sees in FILE: one line per cell,
                                  "sheet<TAB>row<TAB>col<TAB>kind<TAB>value<TAB>font<TAB>height<TAB>bold<TAB>italic
                                  <TAB>format<TAB>xf"; kind text, number, bool, error (value: the code) or blank;
                                  xf: alignment, borders, fill and protection (see xf_text)
  xls_judge.py same FILE COPY     xlrd sees the same sheets and cells (values, fonts, formats, XFs) in both files
  xls_judge.py template FILE      the built-in empty workbook as olefile and xlrd see it
  xls_judge.py make-xlwt FILE     writes a workbook with python's xlwt (20,000 strings, several fonts, formulas)
Prints "ok" and exits 0, or prints what differs and exits 1.
"""
import datetime
import sys

import olefile
import xlrd

KINDS = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_DATE: "number",
         xlrd.XL_CELL_BOOLEAN: "bool", xlrd.XL_CELL_ERROR: "error", xlrd.XL_CELL_BLANK: "blank"}


def fail(msg):
    print(msg)
    sys.exit(1)


def xf_text(xf):
    """Alignment, borders, fill and protection of an XF as our dump writes them (background capped at 64)."""
    a, b, f, p = xf.alignment, xf.border, xf.background, xf.protection
    return "%d,%d,%d,%d,%d,%d|%d,%d,%d,%d|%d,%d,%d,%d|%d,%d,%d|%d,%d" % (
        a.hor_align, a.vert_align, a.rotation, a.text_wrapped, a.indent_level, a.shrink_to_fit,
        b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style,
        b.left_colour_index, b.right_colour_index, b.top_colour_index, b.bottom_colour_index,
        f.fill_pattern, f.pattern_colour_index, min(f.background_colour_index, 64),
        p.cell_locked, p.formula_hidden)


def xlrd_cells(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    cells = {}
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                fmt = book.format_map[xf.format_key].format_str
                kind = KINDS[cell.ctype]
                value = cell.value
                if kind == "bool":
                    value = int(value)
                cells[(sheet.name, r, c)] = (kind, value, font.name, font.height, int(font.bold),
                                             int(font.italic), fmt, xf_text(xf))
    return cells


def our_cells(dump):
    cells = {}
    with open(dump, encoding="utf-8") as f:
        for line in f:
            sheet, r, c, kind, value, font, height, bold, italic, fmt, xf = line.rstrip("\n").split("\t")
            if kind == "number":
                value = float(value)
            elif kind in ("bool", "error"):
                value = int(value)
            elif kind == "blank":
                value = ""
            else:
                value = value.replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\")
            cells[(sheet, int(r), int(c))] = (kind, value, font, int(height), int(bold), int(italic),
                                              fmt or "General", xf)
    return cells


def cells(path, dump):
    want, have = xlrd_cells(path), our_cells(dump)
    problems = []
    for key in sorted(set(want) | set(have)):
        if want.get(key) != have.get(key):
            problems.append("%s: xlrd %r, ours %r" % (key, want.get(key), have.get(key)))
    if problems:
        fail("%d cells differ:\n" % len(problems) + "\n".join(problems[:20]))
    print("ok %d cells" % len(want))


def same(path, copy):
    want, have = xlrd_cells(path), xlrd_cells(copy)
    names = [xlrd.open_workbook(p).sheet_names() for p in (path, copy)]
    if names[0] != names[1]:
        fail("sheets %r and %r" % tuple(names))
    problems = ["%s: %r, copy %r" % (k, want.get(k), have.get(k)) for k in sorted(set(want) | set(have))
                if want.get(k) != have.get(k)]
    if problems:
        fail("%d cells differ:\n" % len(problems) + "\n".join(problems[:20]))
    print("ok %d cells" % len(want))


def template(path):
    if not olefile.isOleFile(path):
        fail("not an OLE file")
    meta = olefile.OleFileIO(path).get_metadata()
    if meta.codepage != 1252 or meta.codepage_doc != 1252:
        fail("code pages %r %r" % (meta.codepage, meta.codepage_doc))
    if meta.create_time != datetime.datetime(2013, 3, 19, 16, 38, 19):
        fail("creation time %r" % meta.create_time)
    if meta.creating_application != b"Microsoft Excel" or meta.company != b"Microsoft Corporation":
        fail("application %r company %r" % (meta.creating_application, meta.company))
    book = xlrd.open_workbook(path, formatting_info=True)
    if book.sheet_names() != ["Sheet1"] or book.sheet_by_index(0).nrows != 0:
        fail("sheets %r" % book.sheet_names())
    if len(book.xf_list) != 21:
        fail("%d XFs" % len(book.xf_list))
    if [f.name for f in book.font_list] != ["Arial"] * 4:
        fail("fonts %r" % [f.name for f in book.font_list])
    kr = sorted(k for k, f in book.format_map.items() if any(t in (f.format_str or "") for t in ("kr", "_k_r")))
    if kr != [5, 6, 7, 8, 41, 42, 43, 44]:
        fail("kr formats %r" % kr)
    if book.codepage != 1200 or book.countries != (1, 46):
        fail("code page %r countries %r" % (book.codepage, book.countries))
    print("ok")


def make_xlwt(path):
    import xlwt

    wb = xlwt.Workbook()
    ws = wb.add_sheet("Strings")
    styles = [xlwt.easyxf("font: bold on"), xlwt.easyxf("font: italic on, height 280"),
              xlwt.easyxf("font: name Courier New, colour red"), xlwt.easyxf("font: bold on, italic on", "0.00%"),
              xlwt.easyxf("align: horiz center, vert top, wrap on, rotation 45, indent 2; "
                          "borders: left thin, right medium, top dashed, bottom double, left_colour red, "
                          "bottom_colour blue; pattern: pattern solid, fore_colour yellow; "
                          "protection: cell_locked false, formula_hidden true")]
    for r in range(20000):
        ws.write(r, 0, "string number %d" % r)
        ws.write(r, 1, r * 0.5, styles[r % 4])
    ws.write(0, 2, "x" * 9000)
    ws.write(1, 2, u"\u00e9t\u00e9 \u4e2d\u6587", styles[0])
    ws.write(2, 2, True)
    ws.write(3, 2, False)
    ws.write(4, 2, xlwt.Formula("B2*2"))
    ws.write(5, 2, xlwt.Formula('"ab"&"cd"'))
    ws.write(6, 2, xlwt.Formula("1/0"))
    ws.write(7, 2, xlwt.Formula("SUM(B1:B10)"), styles[3])
    for i, v in enumerate([12.34, 0.1, 536870911, 536870912, 536870913, 1e10, -1.5, 2 ** 40]):
        ws.write(10 + i, 2, v)
    ws.write(9, 2, u"\u4e2d\u00e9" * 4500)
    ws.write(20, 2, "", styles[1])
    ws.write(21, 2, "boxed", styles[4])
    ws.write(22, 2, 1.25, xlwt.easyxf("align: horiz right, shrink_to_fit on; pattern: pattern thin_horz_bands, "
                                      "fore_colour green, back_colour gray25"))
    ws.write(20, 3, "", styles[1])
    wb.add_sheet("Empty")
    wb.save(path)
    print("ok")


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "cells" and len(sys.argv) == 4:
        cells(sys.argv[2], sys.argv[3])
    elif cmd == "same" and len(sys.argv) == 4:
        same(sys.argv[2], sys.argv[3])
    elif cmd == "template" and len(sys.argv) == 3:
        template(sys.argv[2])
    elif cmd == "make-xlwt" and len(sys.argv) == 3:
        make_xlwt(sys.argv[2])
    else:
        fail(__doc__)
