#!/usr/bin/python3
"""Notes, pictures and charts of .xls workbooks, as peers see them.

  xls_drawings.py make BOOK.xls      xlsxwriter writes sheets A (two notes), Data (a note), B (a picture, a
                                     column chart, a data validation, a conditional format); LibreOffice makes it .xls
  xls_drawings.py records BOOK.xls   walks the BIFF records (olefile): one line per sheet with its drawing records;
                                     fails when BOF/EOF do not balance, the drawing group is not there exactly once
                                     while sheets have drawings, its counts (drawings, shapes) are not those of the
                                     sheets' drawings, a sheet's drawing id is not in its clusters, a NOTE names
                                     no OBJ of its sheet, or a drawing record comes after the sheet's WINDOW2;
                                     last the sheets this workbook's EXTERNSHEET entries name
  xls_drawings.py same ORIG NEW [FRESH...]
                                     the sheets of NEW that ORIG has (but the FRESH ones, put in the place of old
                                     ones) carry ORIG's drawing, validation, conditional format and hyperlink
                                     records byte for byte, the drawing group is ORIG's (its counts aside when a
                                     sheet with a drawing is gone)
  xls_drawings.py peers BOOK.xls     per sheet: notes as xlrd 1.2 reads them, and comments, pictures, charts with
                                     their data references, data validations and conditional formats in
                                     LibreOffice's .xlsx of it (openpyxl, and the package's drawing parts)
Prints its findings and exits 0, or prints what is wrong and exits 1.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

MAY_CONTINUE = {0x005D, 0x00EB, 0x00EC, 0x00ED, 0x01B6, 0x003C}


def fail(msg):
    print(msg)
    sys.exit(1)


def png(width=4, height=3):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes([200, 30, 30]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def soffice(src, fmt, outdir):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + outdir + "/profile",
                    "--convert-to", fmt, "--outdir", outdir, src], check=True, capture_output=True, timeout=300)


def make(path):
    import xlsxwriter
    with tempfile.TemporaryDirectory() as tmp:
        picture = os.path.join(tmp, "red.png")
        with open(picture, "wb") as f:
            f.write(png())
        src = os.path.join(tmp, "book.xlsx")
        wb = xlsxwriter.Workbook(src)
        a = wb.add_worksheet("A")
        a.write("A1", "left")
        a.write("B1", 1.25)
        a.write_comment("A1", "first note")
        a.write_comment("B1", "second note")
        d = wb.add_worksheet("Data")
        d.write("A1", "old")
        d.write_comment("A1", "note of the old data")
        b = wb.add_worksheet("B")
        for i in range(4):
            b.write(i, 0, "k%d" % i)
            b.write(i, 1, i * 2 + 1)
        b.insert_image("D2", picture)
        chart = wb.add_chart({"type": "column"})
        chart.add_series({"categories": "=B!$A$1:$A$4", "values": "=B!$B$1:$B$4"})
        b.insert_chart("D8", chart)
        b.data_validation("C1:C4", {"validate": "integer", "criteria": "between", "minimum": 1, "maximum": 9})
        b.conditional_format("B1:B4", {"type": "cell", "criteria": ">", "value": 3,
                                       "format": wb.add_format({"bg_color": "#FF0000"})})
        wb.close()
        soffice(src, "xls", tmp)
        with open(os.path.join(tmp, "book.xls"), "rb") as f, open(path, "wb") as g:
            g.write(f.read())
    print("ok")


def workbook_records(path):
    import olefile
    if not olefile.isOleFile(path):
        fail(path + ": not an OLE file")
    ole = olefile.OleFileIO(path)
    data = ole.openstream("Workbook").read()
    out, pos = [], 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        if pos + 4 + size > len(data):
            fail("record %04X at %d runs past the stream end" % (rid, pos))
        out.append((rid, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
    return out


def substreams(recs):
    """The globals and each top-level substream's records (nested charts inside), BOF/EOF checked."""
    subs, depth, current = [], 0, None
    for rid, d in recs:
        if rid == 0x0809:
            if depth == 0:
                current = [struct.unpack_from("<H", d, 2)[0], []]
                subs.append(current)
            depth += 1
        elif current is None or depth == 0:
            fail("record %04X outside every BOF...EOF" % rid)
        current[1].append((rid, d, depth))
        if rid == 0x000A:
            depth -= 1
    if depth != 0:
        fail("BOF/EOF do not balance: %d open at the end" % depth)
    return subs


def office_art(buf, off, end, found):
    """Collects (type, instance, offset) of the records of an OfficeArt record tree."""
    while off + 8 <= end:
        vi, kind, length = struct.unpack_from("<HHI", buf, off)
        found.append((kind, vi >> 4, off))
        if vi & 0xF == 0xF:
            office_art(buf, off + 8, min(off + 8 + length, end), found)
        off += 8 + length


def records(path):
    recs = workbook_records(path)
    prev = None
    for rid, _ in recs:
        if rid == 0x003C and prev not in MAY_CONTINUE | {0x00FC, 0x0006, 0x0018, 0x0023, 0x007F, 0x0207, 0x0221,
                                                     0x04BC, 0x0866, 0x1066, 0x0092, 0x00E5, 0x01BE, 0x01B1}:
            fail("CONTINUE follows record %s" % ("none" if prev is None else "%04X" % prev))
        if rid != 0x003C:
            prev = rid
    subs = substreams(recs)
    if not subs or subs[0][0] != 5:
        fail("the stream does not start with the workbook globals")
    names, group, runs, prev = [], b"", 0, None
    for rid, d, _ in subs[0][1]:
        if rid == 0x0085:
            names.append(d[8:8 + d[6] * (2 if d[7] & 1 else 1)].decode("utf-16-le" if d[7] & 1 else "latin-1"))
        if rid == 0x00EB or (rid == 0x003C and prev == 0x00EB):
            group += d
            if rid == 0x00EB and prev != 0x00EB:
                runs += 1
        if rid != 0x003C:
            prev = rid
    lines, drawings = [], []
    sheets = subs[1:]
    if len(sheets) != len(names):
        fail("%d sheet substreams for %d BOUNDSHEET records" % (len(sheets), len(names)))
    for name, (kind, body) in zip(names, sheets):
        counts = {k: 0 for k in ("MSODRAWING", "OBJ", "TXO", "NOTE", "chart", "DV", "CONDFMT")}
        ids = {0x00EC: "MSODRAWING", 0x005D: "OBJ", 0x01B6: "TXO", 0x001C: "NOTE", 0x01BE: "DV", 0x01B0: "CONDFMT"}
        objects, notes, dg, window = set(), [], b"", False
        for i, (rid, d, depth) in enumerate(body):
            if depth == 1 and rid == 0x023E:
                window = True
            if window and (depth > 1 or rid in (0x00EC, 0x005D, 0x01B6, 0x001C)):
                fail("sheet %s: drawing record %04X after WINDOW2" % (name, rid))
            if rid == 0x0809 and depth == 2 and struct.unpack_from("<H", d, 2)[0] == 0x20:
                counts["chart"] += 1
            if depth != 1:
                continue
            if rid in ids:
                counts[ids[rid]] += 1
            if rid == 0x00EC:
                dg += d
            if rid == 0x005D and len(d) >= 8 and struct.unpack_from("<H", d, 0)[0] == 0x15:
                objects.add(struct.unpack_from("<H", d, 6)[0])
            if rid == 0x001C and len(d) >= 8:
                notes.append(struct.unpack_from("<H", d, 6)[0])
        for n in notes:
            if n not in objects:
                fail("sheet %s: NOTE names object %d, which the sheet has not" % (name, n))
        if dg:
            found = []
            office_art(dg, 0, len(dg), found)
            fdg = [(inst, off) for kind_, inst, off in found if kind_ == 0xF008]
            if len(fdg) != 1:
                fail("sheet %s: %d drawing headers" % (name, len(fdg)))
            inst, off = fdg[0]
            drawings.append((name, inst, struct.unpack_from("<I", dg, off + 8)[0]))
        lines.append("sheet %s: " % name + " ".join("%s %d" % (k, v) for k, v in counts.items()))
    if drawings and runs != 1:
        fail("%d drawing groups for the drawings of %s" % (runs, [d[0] for d in drawings]))
    if group:
        found = []
        office_art(group, 0, len(group), found)
        fdgg = [off for kind_, _, off in found if kind_ == 0xF006]
        if len(fdgg) != 1:
            fail("the drawing group holds %d FDGG records" % len(fdgg))
        _, cidcl, shapes, count = struct.unpack_from("<IIII", group, fdgg[0] + 8)
        clusters = [struct.unpack_from("<I", group, fdgg[0] + 24 + 8 * k)[0] for k in range(cidcl - 1)]
        if count != len(drawings):
            fail("the drawing group counts %d drawings, the sheets hold %d" % (count, len(drawings)))
        if shapes != sum(d[2] for d in drawings):
            fail("the drawing group counts %d shapes, the sheets' drawings %d" % (shapes, sum(d[2] for d in drawings)))
        for name, inst, _ in drawings:
            if inst not in clusters:
                fail("sheet %s: drawing %d is not among the group's clusters %s" % (name, inst, clusters))
        if len({d[1] for d in drawings}) != len(drawings):
            fail("two sheets share a drawing id: %s" % drawings)
    print("groups %d" % runs)
    print("\n".join(lines))
    books, refs = [], []
    for rid, d, _ in subs[0][1]:
        if rid == 0x01AE:
            books.append(d)
            if len(d) == 4 and d[2:] == b"\x01\x04" and struct.unpack_from("<H", d, 0)[0] != len(names):
                fail("this workbook's SUPBOOK counts %d sheets of %d" % (struct.unpack_from("<H", d, 0)[0], len(names)))
        if rid == 0x0017:
            for k in range(struct.unpack_from("<H", d, 0)[0]):
                book, first, last = struct.unpack_from("<HHH", d, 2 + 6 * k)
                if book < len(books) and books[book][2:] == b"\x01\x04" and len(books[book]) == 4:
                    refs.append(":".join(names[i] if i < len(names) else "#REF" for i in sorted({first, last})))
    if refs:
        print("references " + " ".join(refs))


def drawing_records(path):
    """The drawing group's bytes and, by sheet name, each sheet's drawing records (objects with their CONTINUE
    records, embedded chart substreams, notes) in order, and DVAL/DV/CONDFMT/CF/HLINK records."""
    subs = substreams(workbook_records(path))
    names, group, prev = [], b"", None
    for rid, d, _ in subs[0][1]:
        if rid == 0x0085:
            names.append(d[8:8 + d[6] * (2 if d[7] & 1 else 1)].decode("utf-16-le" if d[7] & 1 else "latin-1"))
        if rid == 0x00EB or (rid == 0x003C and prev == 0x00EB):
            group += d
        if rid != 0x003C:
            prev = rid
    sheets = {}
    for name, (_, body) in zip(names, subs[1:]):
        drawing, other, prev = [], [], None
        for rid, d, depth in body:
            if depth > 1 or rid in (0x00EC, 0x005D, 0x01B6, 0x00ED, 0x001C) or (rid == 0x003C and prev in MAY_CONTINUE):
                drawing.append((rid, d))
            elif rid in (0x01B2, 0x01BE, 0x01B0, 0x01B1, 0x01B8):
                other.append((rid, d))
            if rid != 0x003C:
                prev = rid
        sheets[name] = (drawing, other)
    return group, sheets


def same(orig, new, fresh):
    """The sheets of NEW that ORIG has too (but the fresh ones) carry ORIG's drawing records byte for byte, and
    its validations, conditional formats and hyperlinks; the drawing group is ORIG's, its drawing and shape
    counts aside when a sheet with a drawing is gone."""
    g0, s0 = drawing_records(orig)
    g1, s1 = drawing_records(new)
    s0 = {name: kept for name, kept in s0.items() if name not in fresh}
    for name, kept in s1.items():
        for what, have, had in zip(("drawing", "other kept"), kept, s0.get(name, kept)):
            if have != had:
                diff = [i for i, (a, b) in enumerate(zip(have, had)) if a != b]
                fail("sheet %s: %d %s records, %d read; first difference at %s" %
                     (name, len(have), what, len(had), diff[:1] or "the end"))
    if bool(g0) != bool(g1) and any(s0[n][0] for n in s0):
        fail("the drawing group is %s" % ("gone" if g0 else "new"))
    if g1 and len(g0) != len(g1):
        fail("the drawing group has %d bytes, %d read" % (len(g1), len(g0)))
    if g1 and g0 != g1:
        found = []
        office_art(g0, 0, len(g0), found)
        fdgg = [off for kind_, _, off in found if kind_ == 0xF006][0]
        if g0[:fdgg + 16] != g1[:fdgg + 16] or g0[fdgg + 24:] != g1[fdgg + 24:]:
            fail("the drawing group differs beyond its counts")
        if all(name in s1 for name in s0 if s0[name][0]) and not fresh:
            fail("the drawing group's counts changed though every drawing is there")
    print("ok")


def package_drawings(path):
    """Pictures, charts and the charts' data references of each sheet's drawing part, by sheet name (openpyxl
    keeps pictures only with PIL)."""
    import posixpath
    import re
    import zipfile
    z = zipfile.ZipFile(path)

    def rels(part):
        rel = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
        if rel not in z.namelist():
            return {}
        xml = z.read(rel).decode("utf-8")
        return {m.group(1): posixpath.normpath(posixpath.join(posixpath.dirname(part), m.group(2)))
                for m in re.finditer(r'<Relationship[^>]*Id="([^"]+)"[^>]*Target="([^"]+)"', xml)}
    book = z.read("xl/workbook.xml").decode("utf-8")
    targets = rels("xl/workbook.xml")
    out = {}
    for m in re.finditer(r'<sheet [^>]*name="([^"]+)"[^>]*r:id="([^"]+)"', book):
        part = targets[m.group(2)]
        sheet_rels = rels(part)
        pics, charts, series = 0, 0, []
        for rid in re.findall(r'<drawing r:id="([^"]+)"', z.read(part).decode("utf-8")):
            drawing_part = sheet_rels[rid]
            drawing = z.read(drawing_part).decode("utf-8")
            pics += len(re.findall(r"<xdr:pic>", drawing))
            charts += len(re.findall(r"<c:chart ", drawing))
            drawing_rels = rels(drawing_part)
            for chart_id in re.findall(r'<c:chart [^>]*r:id="([^"]+)"', drawing):
                series += re.findall(r"<c:f>([^<]*)</c:f>", z.read(drawing_rels[chart_id]).decode("utf-8"))
        out[m.group(1)] = (pics, charts, " ".join(series))
    return out


def peers(path):
    import xlrd
    from openpyxl import load_workbook
    book = xlrd.open_workbook(path, formatting_info=True)
    for sh in book.sheets():
        for (r, c), note in sorted(sh.cell_note_map.items()):
            print("xlrd %s %s %r" % (sh.name, xlrd.cellname(r, c), note.text))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "book.xls")
        with open(path, "rb") as f, open(src, "wb") as g:
            g.write(f.read())
        soffice(src, "xlsx", tmp)
        wb = load_workbook(os.path.join(tmp, "book.xlsx"))
        pictures = package_drawings(os.path.join(tmp, "book.xlsx"))
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.comment is not None:
                    print("comment %s %s %r" % (ws.title, cell.coordinate, cell.comment.text))
        print(("drawing %s pictures %d charts %d %s" % ((ws.title,) + pictures.get(ws.title, (0, 0, "")))).rstrip())
        for dv in ws.data_validations.dataValidation:
            print("validation %s %s %s %s %s" % (ws.title, dv.sqref, dv.type, dv.formula1, dv.formula2))
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                print("conditional %s %s %s %s" % (ws.title, cf.sqref, rule.operator, rule.formula))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] in ("make", "records", "peers"):
        globals()[sys.argv[1]](sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "same":
        same(sys.argv[2], sys.argv[3], set(sys.argv[4:]))
    else:
        fail(__doc__)
