#!/usr/bin/env python3
"""Peers judge the XLS files our writer makes.

  xls_writer_judge.py records FILE   the workbook stream's records, one line each, decoded where the
                                     tests need it (olefile opens the compound file)
  xls_writer_judge.py cells FILE     every cell as xlrd (formatting_info=True) sees it: reference, type,
                                     value, the value's bits for numbers, XF index
  xls_writer_judge.py styles FILE    fonts, changed palette entries, number formats and, per cell, font and format as xlrd sees them
  xls_writer_judge.py sheet FILE     sheet settings as xlrd (formatting_info=True) sees them: visibility,
                                     merged areas, columns, rows that are not plain, page breaks, panes
  xls_writer_judge.py streams FILE   the streams of the compound file (olefile), with the size of all but
                                     the workbook stream
  xls_writer_judge.py sst FILE       walks SST and CONTINUE on its own: string count, longest string,
                                     EXTSST bucket size and entries, each entry checked against the
                                     position and record offset where its string starts
Prints what it finds and exits 0, or prints what is wrong and exits 1.
"""
import struct
import sys

import olefile

NAMES = {
    0x0006: "FORMULA", 0x000A: "EOF", 0x000C: "CALCCOUNT", 0x000D: "CALCMODE", 0x000E: "PRECISION",
    0x000F: "REFMODE", 0x0010: "DELTA", 0x0011: "ITERATION", 0x0012: "PROTECT", 0x0013: "PASSWORD",
    0x0014: "HEADER", 0x0015: "FOOTER", 0x0019: "WINDOWPROTECT", 0x001D: "SELECTION", 0x0022: "DATEMODE",
    0x0026: "LEFTMARGIN", 0x0027: "RIGHTMARGIN", 0x0028: "TOPMARGIN", 0x0029: "BOTTOMMARGIN",
    0x002A: "PRINTHEADERS", 0x002B: "PRINTGRIDLINES", 0x0031: "FONT", 0x003C: "CONTINUE", 0x003D: "WINDOW1",
    0x0040: "BACKUP", 0x0063: "OBJPROTECT", 0x00DD: "SCENPROTECT", 0x0041: "PANE", 0x0042: "CODEPAGE", 0x0055: "DEFCOLWIDTH", 0x005C: "WRITEACCESS",
    0x005F: "SAVERECALC", 0x007D: "COLINFO", 0x0080: "GUTS", 0x0081: "WSBOOL", 0x0082: "GRIDSET",
    0x0083: "HCENTER", 0x0084: "VCENTER", 0x0085: "BOUNDSHEET", 0x008C: "COUNTRY", 0x008D: "HIDEOBJ",
    0x0092: "PALETTE", 0x009C: "FNGROUPCOUNT", 0x00A1: "SETUP", 0x00BD: "MULRK", 0x00BE: "MULBLANK",
    0x00C1: "MMS", 0x00DA: "BOOKBOOL", 0x00E0: "XF", 0x00E1: "INTERFACEHDR", 0x00E2: "INTERFACEEND",
    0x00E5: "MERGEDCELLS", 0x00FC: "SST", 0x00FD: "LABELSST", 0x00FF: "EXTSST", 0x013D: "TABID",
    0x0160: "USESELFS", 0x0161: "DSF", 0x01AF: "PROT4REV", 0x01B7: "REFRESHALL", 0x01BC: "PROT4REVPASS",
    0x01C1: "RECALCID", 0x0200: "DIMENSIONS", 0x0201: "BLANK", 0x0203: "NUMBER", 0x0205: "BOOLERR",
    0x0207: "STRING", 0x0208: "ROW", 0x0221: "ARRAY", 0x0225: "DEFAULTROWHEIGHT", 0x023E: "WINDOW2",
    0x027E: "RK", 0x0293: "STYLE", 0x041E: "FORMAT", 0x0809: "BOF",
}


def fail(msg):
    print(msg)
    sys.exit(1)


def workbook_stream(path):
    if not olefile.isOleFile(path):
        fail(path + ": not an OLE file")
    return olefile.OleFileIO(path).openstream("Workbook").read()


def records(data):
    pos = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        yield pos, rid, data[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == 0x000A and pos < len(data) and data[pos:pos + 2] != b"\x09\x08":
            break  # the rest of the stream after the last EOF


def words(d):
    return [struct.unpack_from("<H", d, i)[0] for i in range(0, len(d) - 1, 2)]


def utf16(d, count, flag_at):
    if d[flag_at] & 1:
        return d[flag_at + 1:flag_at + 1 + 2 * count].decode("utf-16-le")
    return d[flag_at + 1:flag_at + 1 + count].decode("latin-1")


def describe(rid, d):
    name = NAMES.get(rid, "%04X" % rid)
    w = words(d)
    if rid == 0x0809:
        return "%s %04X %d %d" % (name, w[0], w[1], w[2])
    if rid == 0x005C:
        return "%s %r" % (name, utf16(d, w[0], 2) if w[0] else "")
    if rid == 0x0031:
        return "%s %s %d" % (name, utf16(d, d[14], 15), w[0])
    if rid == 0x041E:
        return "%s %d" % (name, w[0])
    if rid == 0x00E0:
        return "%s font %d format %d type %04X" % (name, w[0], w[1], w[2])
    if rid == 0x0293:
        return "%s %s" % (name, d.hex())
    if rid == 0x0085:
        return "%s %r" % (name, utf16(d, d[6], 7))
    if rid == 0x00FC:
        return "%s %d %d" % (name, *struct.unpack_from("<II", d, 0))
    if rid == 0x00FF:
        entries = [struct.unpack_from("<IHH", d, 2 + 8 * i) for i in range((len(d) - 2) // 8)]
        return "%s %d %s" % (name, w[0], " ".join(str(e[1]) for e in entries))
    if rid in (0x0010, 0x0026, 0x0027, 0x0028, 0x0029):
        return "%s %r" % (name, struct.unpack("<d", d)[0])
    if rid == 0x00A1:
        hm, fm = struct.unpack_from("<dd", d, 16)
        return "%s %s %r %r %d" % (name, " ".join("%d" % x for x in w[:8]), hm, fm, w[16])
    if rid == 0x0200:
        r1, r2, c1, c2 = struct.unpack_from("<IIHH", d, 0)
        return "%s %d %d %d %d" % (name, r1, r2, c1, c2)
    if rid == 0x023E:
        return "%s %04X" % (name, w[0])
    if rid in (0x0081,):
        return "%s %04X" % (name, w[0])
    if rid == 0x001D:
        return "%s %s" % (name, d.hex())
    if rid == 0x027E:
        return "%s %d %d %d %08X" % (name, w[0], w[1], w[2], struct.unpack_from("<I", d, 6)[0])
    if rid == 0x0207:
        return "%s %r" % (name, utf16(d, w[0], 2))
    if rid == 0x00FD:
        return "%s %d %d %d %d" % (name, w[0], w[1], w[2], struct.unpack_from("<I", d, 6)[0])
    if rid in (0x0208, 0x003D):
        return "%s %s" % (name, " ".join("%d" % x for x in w))
    if rid in (0x00BD, 0x00BE):
        return "%s %d %d %d" % (name, w[0], w[1], w[-1])
    if rid == 0x0203:
        return "%s %d %d" % (name, w[0], w[1])
    if len(d) <= 8:
        return " ".join([name] + ["%d" % x for x in w])
    return "%s %d bytes" % (name, len(d))


def cmd_records(path):
    for _, rid, d in records(workbook_stream(path)):
        print(describe(rid, d))


def open_xlrd(path):
    import xlrd
    return xlrd.open_workbook(path, formatting_info=True)


def cmd_cells(path):
    import xlrd
    book = open_xlrd(path)
    kinds = {0: "empty", 1: "text", 2: "number", 3: "date", 4: "bool", 5: "error", 6: "blank"}
    for sh in book.sheets():
        print("sheet %s %d %d" % (sh.name, sh.nrows, sh.ncols))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == 0:
                    continue
                value = repr(cell.value)
                if cell.ctype == 2:
                    value = "%r %s" % (cell.value, struct.pack("<d", cell.value).hex())
                elif cell.ctype == 1 and len(cell.value) > 40:
                    value = "%d chars %r...%r" % (len(cell.value), cell.value[:10], cell.value[-10:])
                print("%s %s %s xf=%d" % (xlrd.cellname(r, c), kinds[cell.ctype], value, cell.xf_index))


def cmd_styles(path):
    import xlrd
    book = open_xlrd(path)
    for i, f in enumerate(book.font_list):
        print("font %d %s %d bold=%d weight=%d italic=%d underline=%d colour=%d escapement=%d" % (
            i, f.name, f.height, f.bold, f.weight, f.italic, f.underline_type, f.colour_index, f.escapement))
    from xlrd.formatting import excel_default_palette_b8
    for i, rgb in enumerate(excel_default_palette_b8):
        if book.colour_map.get(8 + i) != rgb:
            print("palette %d %r" % (8 + i, book.colour_map.get(8 + i)))
    for key in sorted(book.format_map):
        if key >= 5:
            print("format %d %r" % (key, book.format_map[key].format_str))
    sh = book.sheet_by_index(0)
    for r in range(sh.nrows):
        for c in range(sh.row_len(r)):
            xf = book.xf_list[sh.cell_xf_index(r, c)]
            print("%s font=%d format=%d" % (xlrd.cellname(r, c), xf.font_index, xf.format_key))


def cmd_sheet(path):
    book = open_xlrd(path)
    for sh in book.sheets():
        print("sheet %s visibility %d" % (sh.name, sh.visibility))
        for area in sorted(sh.merged_cells):
            print("merged rows %d-%d cols %d-%d" % (area[0], area[1] - 1, area[2], area[3] - 1))
        for c in sorted(sh.colinfo_map):
            ci = sh.colinfo_map[c]
            print("col %d width %d hidden %d xf %d level %d" % (c, ci.width, ci.hidden, ci.xf_index,
                                                                 ci.outline_level))
        for r in sorted(sh.rowinfo_map):
            ri = sh.rowinfo_map[r]
            if ri.height != 300 or ri.hidden or ri.outline_level or ri.has_default_xf_index:
                print("row %d height %d hidden %d level %d xf %d" % (r, ri.height, ri.hidden, ri.outline_level,
                                                                     ri.xf_index if ri.has_default_xf_index else -1))
        print("row breaks %r" % (sh.horizontal_page_breaks,))
        print("col breaks %r" % (sh.vertical_page_breaks,))
        print("panes frozen %d split %d %d" % (sh.panes_are_frozen, sh.vert_split_pos, sh.horz_split_pos))


def cmd_streams(path):
    if not olefile.isOleFile(path):
        fail(path + ": not an OLE file")
    ole = olefile.OleFileIO(path)
    for parts in sorted(ole.listdir(streams=True, storages=False)):
        name = "/".join(parts).replace("\x05", "^E")
        print(name if parts == ["Workbook"] else "%s %d" % (name, ole.get_size(parts)))


def cmd_sst(path):
    data = workbook_stream(path)
    recs = list(records(data))
    i = next((k for k, r in enumerate(recs) if r[1] == 0x00FC), None)
    if i is None:
        fail("no SST")
    # the SST and its CONTINUE records as pieces: (stream position of the record, data)
    pieces = [(recs[i][0], recs[i][2])]
    k = i + 1
    while k < len(recs) and recs[k][1] == 0x003C:
        pieces.append((recs[k][0], recs[k][2]))
        k += 1
    if k >= len(recs) or recs[k][1] != 0x00FF:
        fail("EXTSST does not follow the SST")
    ext = recs[k][2]
    bucket = struct.unpack_from("<H", ext, 0)[0]
    entries = [struct.unpack_from("<IHH", ext, 2 + 8 * n) for n in range((len(ext) - 2) // 8)]
    piece, at = 0, 8
    total, unique = struct.unpack_from("<II", pieces[0][1], 0)

    def need(n):
        nonlocal piece, at
        if at + n > len(pieces[piece][1]):
            fail("string data runs past its record at piece %d" % piece)

    def next_piece():
        nonlocal piece, at
        piece += 1
        at = 0
        if piece >= len(pieces):
            fail("SST ends early")

    longest = 0
    starts = []
    for s in range(unique):
        if at >= len(pieces[piece][1]):
            next_piece()
        starts.append((pieces[piece][0] + 4 + at, 4 + at))
        need(3)
        count, flags = struct.unpack_from("<HB", pieces[piece][1], at)
        at += 3
        runs = ext_size = 0
        if flags & 8:
            need(2)
            runs = struct.unpack_from("<H", pieces[piece][1], at)[0]
            at += 2
        if flags & 4:
            need(4)
            ext_size = struct.unpack_from("<I", pieces[piece][1], at)[0]
            at += 4
        left, wide = count, flags & 1
        while left:
            if at >= len(pieces[piece][1]):
                next_piece()
                wide = pieces[piece][1][0] & 1
                at = 1
            width = 2 if wide else 1
            take = min(left, (len(pieces[piece][1]) - at) // width)
            if take == 0:
                fail("a character of string %d is split between records" % s)
            at += take * width
            left -= take
        rest = runs * 4 + ext_size
        while rest:
            if at >= len(pieces[piece][1]):
                next_piece()
            take = min(rest, len(pieces[piece][1]) - at)
            at += take
            rest -= take
        longest = max(longest, count)
    if piece != len(pieces) - 1 or at != len(pieces[piece][1]):
        fail("SST holds bytes after its last string")
    for n, (pos, off, _) in enumerate(entries):
        want = starts[n * bucket]
        if (pos, off) != want:
            fail("EXTSST entry %d is %r, string %d starts at %r" % (n, (pos, off), n * bucket, want))
    if len(entries) != (unique + bucket - 1) // bucket:
        fail("EXTSST has %d entries for %d strings in buckets of %d" % (len(entries), unique, bucket))
    print("strings %d %d longest %d pieces %d bucket %d entries %d" % (
        total, unique, longest, len(pieces), bucket, len(entries)))


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    commands = {"records": cmd_records, "cells": cmd_cells, "styles": cmd_styles, "sst": cmd_sst,
                "sheet": cmd_sheet, "streams": cmd_streams}
    commands[cmd](path)


if __name__ == "__main__":
    main()
