#!/usr/bin/python3
"""Workbooks made the way other programs make them, and the peers' verdict on an export into them.
  foreign_books.py make <folder> [group]
      writes a group of workbooks (corpus, xlsx-kinds, xlsx-refused, inline-rich); prints one line per
      workbook: file name and the sheet an export writes
  foreign_books.py kept <original> <result> <sheet> <replace|append>
      openpyxl (XLSX content) and xlrd 1.2 (both) open <result>; every sheet but <sheet> has the same cell
      values, formulas, styles and rich-text runs (with the plain text before them) as in <original>; on
      append <sheet>'s cells of <original> are there too; every defined name keeps its sheet scope and text
      (on replace, the names of <sheet> may go with it) and dialog sheets are as they were. Prints "ok", or
      what differs and exits 1.
  foreign_books.py places <original> <result> <sheet> <replace|append>
      the sheets of <result> are those of <original> in the same order (openpyxl for XLSX content, xlrd 1.2 for
      both), and what refers to sheets by position is as it was: every defined name with its scope and text,
      the active and first sheet and each sheet's selection (XLSX), each name's scope and what it refers to and
      each sheet's selection (xlrd). Prints "ok", or what differs and exits 1.
  foreign_books.py libreoffice-runs <original> <result> <sheet> <replace|append>
      LibreOffice (saving both as .xls, which xlrd reads with its formatting) finds every rich-text cell of
      <original> with the same text and runs in <result> (on replace, but those of <sheet>). Prints "ok", or
      what differs and exits 1.
Made by openpyxl, xlsxwriter, xlwt and LibreOffice, with parts and records by hand where no peer writes them: localised
style names, rich text (in inline strings too), CR LF in text and formulas, pivot caches, prefixed relationship
namespaces, what-if tables, built-in number formats 27-58 that files never store, STRING records continued in
CONTINUE.
"""
import io
import os
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_R = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."
TYPES = {
    "xl/workbook.xml": CT + "sheet.main+xml",
    "xl/styles.xml": CT + "styles+xml",
    "xl/sharedStrings.xml": CT + "sharedStrings+xml",
    "pivotCacheDefinition": CT + "pivotCacheDefinition+xml",
    "pivotCacheRecords": CT + "pivotCacheRecords+xml",
    "pivotTable": CT + "pivotTable+xml",
    "worksheets/": CT + "worksheet+xml",
}


# ---- XLSX by hand

def content_types(names):
    out = ['<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
           'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
           'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>']
    for n in names:
        for key, t in TYPES.items():
            if key in n and not n.endswith(".rels"):
                out.append('<Override PartName="/%s" ContentType="%s"/>' % (n, t))
                break
    return "".join(out) + "</Types>"


def rels(*items):
    """(id, type, target) triples as a relationships part."""
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">' % PKG_R +
            "".join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, R, t, g) for i, t, g in items) +
            "</Relationships>")


def sheet_xml(rows, extra=""):
    """rows: {row number: cell xml}."""
    body = "".join('<row r="%d">%s</row>' % (r, rows[r]) for r in sorted(rows))
    return ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s" xmlns:r="%s"><sheetData>%s</sheetData>%s'
            '</worksheet>' % (MAIN, R, body, extra))


def inline(ref, text, s=0):
    return '<c r="%s" t="inlineStr"%s><is><t xml:space="preserve">%s</t></is></c>' % (ref, ' s="%d"' % s if s else "", text)


def number(ref, v, s=0):
    return '<c r="%s"%s><v>%s</v></c>' % (ref, ' s="%d"' % s if s else "", v)


STYLES_HEAD = ('<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/>'
               '<name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill>'
               '<fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/>'
               '<top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" '
               'fillId="0" borderId="0"/></cellStyleXfs>')


def styles(xfs, cell_styles='<cellStyle name="Normal" xfId="0" builtinId="0"/>'):
    return ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">%s<cellXfs count="%d">%s</cellXfs>'
            '<cellStyles count="%d">%s</cellStyles></styleSheet>' %
            (MAIN, STYLES_HEAD, len(xfs), "".join(xfs), cell_styles.count("<cellStyle "), cell_styles))


def package(path, sheets, parts, workbook_extra="", workbook_rels=()):
    """sheets: [(name, sheet xml)]; parts: more {name: text}; the workbook's relationships go on with
    workbook_rels."""
    wb_rels = [("rId%d" % (i + 1), "worksheet", "worksheets/sheet%d.xml" % (i + 1)) for i in range(len(sheets))]
    wb_rels += [("rIdS", "styles", "styles.xml")] + list(workbook_rels)
    wb = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets>%s</workbook>' %
          (MAIN, R, "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i + 1, i + 1)
                            for i, (n, _) in enumerate(sheets)), workbook_extra))
    all_parts = {"_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml")), "xl/workbook.xml": wb,
                 "xl/_rels/workbook.xml.rels": rels(*wb_rels)}
    for i, (_, xml) in enumerate(sheets):
        all_parts["xl/worksheets/sheet%d.xml" % (i + 1)] = xml
    all_parts.setdefault("xl/styles.xml", styles(['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>',
                                                 '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" '
                                                 'applyFont="1"/>']))
    all_parts.update(parts)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types(all_parts))
        for n, t in all_parts.items():
            z.writestr(n, t.encode("utf-8") if isinstance(t, str) else t)


def rewrite_entries(path, entry):
    """entry(name, bytes) -> (name or ZipInfo, bytes) for every part of the package, or None to leave it out."""
    with zipfile.ZipFile(path) as z:
        items = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in items:
            new = entry(n, data)
            if new:
                z.writestr(*new)


def rewrite_parts(path, change):
    """change(name, bytes) -> bytes for every part of the package."""
    rewrite_entries(path, lambda n, d: (n, change(n, d)))


# ---- the XLSX corpus

def kept_sheet_openpyxl(wb, title="Kept"):
    from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
    ws = wb.create_sheet(title)
    ws["A1"] = "bold red"
    ws["A1"].font = Font(bold=True, color="FFFF0000")
    ws["B1"] = 1234.5
    ws["B1"].number_format = "#,##0.00"
    ws["A2"] = "boxed"
    ws["A2"].border = Border(left=Side(style="thin"), bottom=Side(style="double"))
    ws["A2"].fill = PatternFill("solid", fgColor="FFFFFF00")
    ws["B2"] = "=B1*2"
    ws["A3"] = "wrapped\nline"
    ws["A3"].alignment = Alignment(wrap_text=True, horizontal="center")
    return ws


def openpyxl_book(path, first="Data", more=None):
    """A sheet to write, first, and the kept sheet; more(workbook, kept sheet) adds to them."""
    from openpyxl import Workbook
    wb = Workbook()
    wb.active.title = first
    wb.active["A1"] = "old"
    ws = kept_sheet_openpyxl(wb)
    if more:
        more(wb, ws)
    wb.save(path)


def localised_styles(path, name):
    from openpyxl.styles import Font, NamedStyle

    def accent(wb, ws):
        style = NamedStyle(name="Akzent")
        style.font = Font(italic=True)
        wb.add_named_style(style)
        ws["C1"] = "styled"
        ws["C1"].style = "Akzent"
    openpyxl_book(path, more=accent)
    rewrite_parts(path, lambda n, d: d.replace(b'name="Normal"', ('name="%s"' % name).encode()) if n == "xl/styles.xml" else d)


def rich_xlsx(path):
    import xlsxwriter
    wb = xlsxwriter.Workbook(path)
    data = wb.add_worksheet("Data")
    rich = wb.add_worksheet("Rich")
    bold, red = wb.add_format({"bold": True}), wb.add_format({"font_color": "red", "italic": True})
    data.write_rich_string(0, 0, "old ", bold, "bold", red, " red")
    data.write_rich_string(1, 0, bold, "bold again", " then plain")
    rich.write_rich_string(0, 0, "plain ", bold, "bold", " and ", red, "red")
    rich.write_rich_string(1, 0, bold, "bold again", " then plain")
    rich.write_rich_string(2, 0, red, "red", bold, " bold", red, " red")
    rich.write_rich_string(3, 0, bold, "bold", " plain")
    wb.close()


def crlf_xlsx(path):
    shared = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="2" uniqueCount="2"><si><t>one\r\ntwo</t>'
              '</si><si><r><rPr><b/></rPr><t xml:space="preserve">rich\r\n</t></r><r><t>run</t></r></si></sst>' % MAIN)
    text = sheet_xml({1: '<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>' + inline("C1", "three\r\nfour"),
                      2: '<c r="A2" t="str"><f>"a"&amp;\r\n"b"</f><v>ab</v></c>'
                         '<c r="B2"><f>IF(1=1,\r\n2,\r\n3)</f><v>2</v></c>'})
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})), ("Text", text)],
            {"xl/sharedStrings.xml": shared}, workbook_rels=[("rIdT", "sharedStrings", "sharedStrings.xml")])


def pivot_xlsx(path):
    source = sheet_xml({1: inline("A1", "fruit") + inline("B1", "qty"), 2: inline("A2", "apple") + number("B2", 3),
                        3: inline("A3", "pear") + number("B3", 5)})
    pivot = sheet_xml({1: inline("A1", "Row Labels") + inline("B1", "Sum of qty"),
                       2: inline("A2", "apple") + number("B2", 3), 3: inline("A3", "pear") + number("B3", 5),
                       4: inline("A4", "Grand Total") + number("B4", 8)})
    definition = ('<?xml version="1.0" encoding="UTF-8"?><pivotCacheDefinition xmlns="%s" xmlns:r="%s" r:id="rId1" '
                  'refreshOnLoad="1" recordCount="2"><cacheSource type="worksheet"><worksheetSource ref="A1:B3" '
                  'sheet="Source"/></cacheSource><cacheFields count="2"><cacheField name="fruit" numFmtId="0">'
                  '<sharedItems count="2"><s v="apple"/><s v="pear"/></sharedItems></cacheField><cacheField '
                  'name="qty" numFmtId="0"><sharedItems containsSemiMixedTypes="0" containsString="0" '
                  'containsNumber="1" containsInteger="1" minValue="3" maxValue="5"/></cacheField></cacheFields>'
                  '</pivotCacheDefinition>' % (MAIN, R))
    records = ('<?xml version="1.0" encoding="UTF-8"?><pivotCacheRecords xmlns="%s" count="2"><r><x v="0"/><n v="3"/>'
               '</r><r><x v="1"/><n v="5"/></r></pivotCacheRecords>' % MAIN)
    table = ('<?xml version="1.0" encoding="UTF-8"?><pivotTableDefinition xmlns="%s" name="PivotTable1" cacheId="5" '
             'dataCaption="Values" updatedVersion="6" minRefreshableVersion="3" createdVersion="6" outline="1" '
             'outlineData="1"><location ref="A1:B4" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/>'
             '<pivotFields count="2"><pivotField axis="axisRow" showAll="0"><items count="3"><item x="0"/>'
             '<item x="1"/><item t="default"/></items></pivotField><pivotField dataField="1" showAll="0"/>'
             '</pivotFields><rowFields count="1"><field x="0"/></rowFields><rowItems count="3"><i><x/></i>'
             '<i><x v="1"/></i><i t="grand"><x/></i></rowItems><colItems count="1"><i/></colItems><dataFields '
             'count="1"><dataField name="Sum of qty" fld="1" baseField="0" baseItem="0"/></dataFields>'
             '</pivotTableDefinition>' % MAIN)
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})), ("Source", source), ("Pivot", pivot)], {
        "xl/pivotCache/pivotCacheDefinition1.xml": definition,
        "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels": rels(("rId1", "pivotCacheRecords",
                                                                   "pivotCacheRecords1.xml")),
        "xl/pivotCache/pivotCacheRecords1.xml": records,
        "xl/pivotTables/pivotTable1.xml": table,
        "xl/pivotTables/_rels/pivotTable1.xml.rels": rels(("rId1", "pivotCacheDefinition",
                                                          "../pivotCache/pivotCacheDefinition1.xml")),
        "xl/worksheets/_rels/sheet3.xml.rels": rels(("rId1", "pivotTable", "../pivotTables/pivotTable1.xml")),
    }, workbook_extra='<pivotCaches><pivotCache cacheId="5" r:id="rIdP"/></pivotCaches>',
        workbook_rels=[("rIdP", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml")])


def prefixed_rels(path):
    openpyxl_book(path)

    def prefix(n, d):
        if not n.endswith(".rels") and n != "[Content_Types].xml":
            return d
        root = ET.fromstring(d)  # ElementTree writes the namespace as ns0:, as some programs do
        return ET.tostring(root, xml_declaration=True, encoding="UTF-8")
    rewrite_parts(path, prefix)


BUILT_IN_IDS = range(27, 59)


def formats_xlsx(path):
    xfs = ['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>']
    xfs += ['<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' % i
            for i in BUILT_IN_IDS]
    rows = {i + 1: number("A%d" % (i + 1), 45000.25 + i, i + 1) for i in range(len(BUILT_IN_IDS))}
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})), ("Formats", sheet_xml(rows))],
            {"xl/styles.xml": styles(xfs)})


def drawings_xlsx(path):
    from openpyxl import Workbook
    from openpyxl.chart import BarChart, Reference
    wb = Workbook()
    first = wb.active
    first.title = "Chart"
    for r in range(1, 5):
        first.append([r, r * r])
    chart = BarChart()
    chart.add_data(Reference(first, min_col=2, min_row=1, max_row=4))
    first.add_chart(chart, "D2")
    data = wb.create_sheet("Data")
    data["A1"] = "old"
    data.add_chart(BarChart(), "C3")
    last = wb.create_sheet("After")
    for r in range(1, 4):
        last.append([r])
    chart2 = BarChart()
    chart2.add_data(Reference(last, min_col=1, min_row=1, max_row=3))
    last.add_chart(chart2, "C1")
    cs = wb.create_chartsheet("Sheet Chart")
    cs.add_chart(BarChart())
    wb.save(path)


def images_xlsx(path):
    import xlsxwriter
    png = os.path.join(os.path.dirname(path), "dot.png")
    with open(png, "wb") as f:
        f.write(bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                              "1f15c4890000000d49444154789c6360f80f0000010101005a4d6e"
                              "f10000000049454e44ae426082"))
    wb = xlsxwriter.Workbook(path)
    for name in ("Pictures", "Data", "More"):
        ws = wb.add_worksheet(name)
        ws.write_string(0, 0, "old" if name == "Data" else name)
        ws.insert_image(2, 2, png)
        ws.write_comment(0, 0, "note on " + name)
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "=More!$A$1:$A$1"})
    wb.get_worksheet_by_name("More").insert_chart("E5", chart)
    wb.close()
    os.remove(png)


def chartsheet_first_xlsx(path):
    """A chart sheet and a text box before the sheet written, a picture after it."""
    import xlsxwriter
    wb = xlsxwriter.Workbook(path)
    cs = wb.add_chartsheet("Overview")
    boxes = wb.add_worksheet("Boxes")
    boxes.write_column(0, 0, [1, 2, 3])
    boxes.insert_textbox(1, 2, "a text box")
    chart = wb.add_chart({"type": "pie"})
    chart.add_series({"values": "=Boxes!$A$1:$A$3"})
    cs.set_chart(chart)
    wb.add_worksheet("Data").write_string(0, 0, "old")
    wb.close()


def by_libreoffice(path, source_maker, ext):
    """What LibreOffice writes of a workbook another maker made."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "source.xlsx")
        source_maker(src)
        out = os.path.join(tmp, "out")
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile", "--convert-to",
                        ext, "--outdir", out, src], check=True, capture_output=True, timeout=300)
        with open(os.path.join(out, "source." + ext), "rb") as f, open(path, "wb") as g:
            g.write(f.read())


def sheet2_xlsx(path):
    """The sheet written has the name a new second sheet gets."""
    openpyxl_book(path, "Sheet2")


# ---- XLS: xlwt's records, edited

def records(data):
    out, pos = [], 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        out.append([rid, data[pos + 4:pos + 4 + size]])
        pos += 4 + size
    return out


def substreams(data):
    """[globals records, sheet records...], each BOF to EOF."""
    parts, cur = [], None
    for rec in records(data):
        if rec[0] == 0x0809:
            cur = []
            parts.append(cur)
        cur.append(rec)
    return parts


def join(parts):
    """The stream of the substreams, BOUNDSHEET offsets set anew."""
    def size(recs):
        return sum(4 + len(d) for _, d in recs)
    pos = size(parts[0])
    k = 0
    for rec in parts[0]:
        if rec[0] == 0x0085:
            rec[1] = struct.pack("<I", pos) + rec[1][4:]
            pos += size(parts[1 + k])
            k += 1
    return b"".join(struct.pack("<HH", rid, len(d)) + d for recs in parts for rid, d in recs)


def save_edited(wb, path, edit):
    import xlwt.CompoundDoc
    parts = substreams(wb.get_biff_data())
    edit(parts)
    xlwt.CompoundDoc.XlsDoc().save(path, join(parts))


def sheet_index(wb, name):
    return [wb.get_sheet(i).name for i in range(len(wb._Workbook__worksheets))].index(name) + 1


def insert_before(recs, rid_after, new):
    """Puts the records before the first record of that id (before EOF when there is none)."""
    at = next((i for i, r in enumerate(recs) if r[0] == rid_after), len(recs) - 1)
    recs[at:at] = [list(r) for r in new]


def u16str(text, length_bytes=2):
    raw = text.encode("utf-16-le")
    return struct.pack("<H" if length_bytes == 2 else "<B", len(text)) + b"\x01" + raw


def formula(row, col, xf, rgce, string_result=True, flags=0x0003):
    result = b"\x00\x00\x00\x00\x00\x00\xff\xff" if string_result else struct.pack("<d", 1.0)
    return [0x0006, struct.pack("<HHH", row, col, xf) + result + struct.pack("<HIH", flags, 0, len(rgce)) + rgce]


def rich_xls(path):
    import xlwt
    wb = xlwt.Workbook()
    data = wb.add_sheet("Data")
    rich = wb.add_sheet("Rich")
    bold, red = xlwt.Font(), xlwt.Font()
    bold.bold = True
    red.colour_index = 2
    red.italic = True
    data.write_rich_text(0, 0, ["old ", ("bold", bold), (" red", red)])
    data.write_rich_text(1, 0, [("bold again", bold), " then plain"])
    rich.write_rich_text(0, 0, ["plain ", ("bold", bold), (" and ", red), "tail"])
    rich.write_rich_text(1, 0, [("bold again", bold), " then plain"])
    rich.write_rich_text(2, 0, [("red", red), (" bold", bold), (" red", red)])
    rich.write_rich_text(3, 0, [("bold", bold), " plain"])
    wb.add_sheet("After").write_rich_text(0, 0, [("last", red), (" one", bold)])
    wb.save(path)


def what_if_xls(path):
    """One-variable data tables (TABLE records) whose results are text, in the sheet appended to and in one
    that is kept, and a text result continued in a CONTINUE record."""
    import xlwt
    wb = xlwt.Workbook()
    for name in ("Data", "Table"):
        ws = wb.add_sheet(name)
        ws.write(0, 0, "input")
        ws.write(0, 1, 1)
        for r, v in enumerate((1, 2, 3), 2):
            ws.write(r, 0, v)
    results = ["small", "big", "big"]

    def edit(parts):
        for name in ("Data", "Table"):
            recs = parts[sheet_index(wb, name)]
            # B2: IF(B1>1,"big","small"); B3:B5 the data table on it, column input B1
            tokens = bytes([0x24, 0, 0, 1, 0xC0, 0x1E, 1, 0, 0x0D, 0x17, 3, 0]) + b"big" + bytes([0x17, 5, 0]) + \
                b"small" + bytes([0x42, 3, 1, 0])
            new = [formula(1, 1, 15, tokens), [0x0207, u16str("small")]]
            for k, text in enumerate(results):
                new.append(formula(2 + k, 1, 15, bytes([0x02]) + struct.pack("<HH", 2, 1)))
                if k == 0:
                    new.append([0x0236, struct.pack("<HHBBBBHHHH", 2, 4, 1, 1, 0x04, 0, 0, 1, 0xFFFF, 0xFFFF)])
                new.append([0x0207, u16str(text)])
            # C1: a long text result, the STRING record continued
            long_text = "continued " * 30
            raw = long_text.encode("utf-16-le")
            new.append(formula(0, 2, 15, bytes([0x17, 3, 0]) + b"abc"))
            new.append([0x0207, struct.pack("<HB", len(long_text), 1) + raw[:200]])
            new.append([0x003C, b"\x01" + raw[200:]])
            insert_before(recs, 0x023E, new)
    save_edited(wb, path, edit)


def records_xls(path):
    """An empty HEADER, a FEATHDR of 19 bytes (no protection data) and a FORMAT with no text, all of which the
    format allows."""
    import xlwt
    wb = xlwt.Workbook()
    wb.add_sheet("Data").write(0, 0, "old")
    kept = wb.add_sheet("Kept")
    kept.write(0, 0, "kept")
    kept.write(1, 1, 2.5)

    def edit(parts):
        recs = parts[sheet_index(wb, "Kept")]
        recs[:] = [r for r in recs if r[0] not in (0x0014, 0x0015)]
        insert_before(recs, 0x023E, [[0x0014, b""], [0x0015, b"\x00\x00"]])
        feathdr = struct.pack("<HH8sHBI", 0x0867, 0, b"\0" * 8, 2, 1, 0)
        insert_before(recs, 0x000A, [[0x0867, feathdr]])
    save_edited(wb, path, edit)


def formats_xls(path):
    """Cells in the built-in number formats 27-58, which files never store: xlwt's own formats are taken out
    and the cell formats point at the built-in ids."""
    import xlwt
    wb = xlwt.Workbook()
    wb.add_sheet("Data").write(0, 0, "old")
    ws = wb.add_sheet("Formats")
    for k, i in enumerate(BUILT_IN_IDS):
        ws.write(k, 0, 45000.25 + k, xlwt.easyxf(num_format_str='"id%d "0.00' % i))

    def edit(parts):
        glob = parts[0]
        ids = {}
        for rid, d in glob:
            if rid == 0x041E:
                text = d[5:].decode("utf-16-le") if d[4] & 1 else d[5:].decode("latin-1")
                if text.startswith('"id'):
                    ids[struct.unpack_from("<H", d)[0]] = int(text[3:5])
        glob[:] = [r for r in glob if not (r[0] == 0x041E and struct.unpack_from("<H", r[1])[0] in ids)]
        for rec in glob:
            if rec[0] == 0x00E0:
                fmt = struct.unpack_from("<H", rec[1], 2)[0]
                if fmt in ids:
                    rec[1] = rec[1][:2] + struct.pack("<H", ids[fmt]) + rec[1][4:]
    save_edited(wb, path, edit)


CORPUS = [
    # file, sheet written, makers
    ("styles-de.xlsx", "Data", lambda p: localised_styles(p, "Standard")),
    ("styles-ja.xlsx", "Data", lambda p: localised_styles(p, "\u6a19\u6e96")),
    ("rich.xlsx", "Data", rich_xlsx),
    ("crlf.xlsx", "Data", crlf_xlsx),
    ("pivot.xlsx", "Data", pivot_xlsx),
    ("prefixed-rels.xlsx", "Data", prefixed_rels),
    ("formats.xlsx", "Data", formats_xlsx),
    ("drawings.xlsx", "Data", drawings_xlsx),
    ("images.xlsx", "Data", images_xlsx),
    ("sheet2.xlsx", "Sheet2", sheet2_xlsx),
    ("chartsheet-first.xlsx", "Data", chartsheet_first_xlsx),
    ("libreoffice-images.xlsx", "Data", lambda p: by_libreoffice(p, images_xlsx, "xlsx")),
    ("libreoffice-rich.xlsx", "Data", lambda p: by_libreoffice(p, rich_xlsx, "xlsx")),
    ("libreoffice-rich.xls", "Data", lambda p: by_libreoffice(p, rich_xlsx, "xls")),
    ("rich.xls", "Data", rich_xls),
    ("what-if.xls", "Data", what_if_xls),
    ("records.xls", "Data", records_xls),
    ("formats.xls", "Data", formats_xls),
]


# ---- XLSX kinds that were changed or refused: one workbook a kind

def scoped_names_xlsx(path):
    """Sheet-scoped names (print area, print titles, a local name) on the sheet before the one written, whose
    position changes when that sheet is replaced; names of the written sheet and of the workbook too."""
    from openpyxl import Workbook
    from openpyxl.workbook.defined_name import DefinedName
    wb = Workbook()
    keep = wb.active
    keep.title = "Keep"
    keep["A1"], keep["B1"] = "rate", 0.25
    keep.print_area = "A1:B3"
    keep.print_title_rows = "1:1"
    data = wb.create_sheet("Data")
    data["A1"] = "old"
    data.print_area = "A1:A9"
    wb.defined_names.append(DefinedName("rate", localSheetId=0, attr_text="Keep!$B$1"))
    wb.defined_names.append(DefinedName("rows", localSheetId=1, attr_text="Data!$A:$A"))
    wb.defined_names.append(DefinedName("everywhere", attr_text="Keep!$A$1:$B$3"))
    wb.active = 0
    wb.save(path)


def plain_before_runs_xlsx(path):
    """Shared strings with plain text before their runs, as the schema allows."""
    shared = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="3" uniqueCount="3">'
              '<si><t xml:space="preserve">plain </t><r><rPr><b/><sz val="11"/><rFont val="Calibri"/></rPr>'
              '<t>bold</t></r><r><rPr><i/><sz val="11"/><color rgb="FFFF0000"/><rFont val="Calibri"/></rPr>'
              '<t xml:space="preserve"> red</t></r></si>'
              '<si><t>lead</t><r><rPr><b/><sz val="11"/><rFont val="Calibri"/></rPr><t xml:space="preserve"> '
              'bold</t></r></si><si><t>old</t></si></sst>' % MAIN)
    kept = sheet_xml({1: '<c r="A1" t="s"><v>0</v></c>', 2: '<c r="A2" t="s"><v>1</v></c>'})
    package(path, [("Data", sheet_xml({1: '<c r="A1" t="s"><v>2</v></c>'})), ("Rich", kept)],
            {"xl/sharedStrings.xml": shared}, workbook_rels=[("rIdT", "sharedStrings", "sharedStrings.xml")])


def nul_escape_xlsx(path):
    """U+0000 written as the escape _x0000_, in a shared string and in an inline string."""
    shared = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="1" uniqueCount="1">'
              '<si><t>a_x0000_b</t></si></sst>' % MAIN)
    kept = sheet_xml({1: '<c r="A1" t="s"><v>0</v></c>' + inline("B1", "c_x0000_d_x0001_")})
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})), ("Nul", kept)],
            {"xl/sharedStrings.xml": shared}, workbook_rels=[("rIdT", "sharedStrings", "sharedStrings.xml")])


def inline_formula_xlsx(path):
    """Formula cells whose text results are stored as inline strings, in the sheet written and in one kept."""
    cells = ('<c r="A1" t="inlineStr"><f>"a"&amp;"b"</f><is><t>ab</t></is></c>'
             '<c r="B1" t="inlineStr"><f>REPT("x",2)</f><is><r><t>x</t></r><r><t>x</t></r></is></c>')
    package(path, [("Data", sheet_xml({1: cells})), ("Kept", sheet_xml({1: cells, 2: number("A2", 7)}))], {})


def cdata_xlsx(path):
    """Text in CDATA sections: shared strings, inline strings, formulas and a defined name."""
    shared = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="2" uniqueCount="2">'
              '<si><t><![CDATA[a<b & c]]></t></si><si><t>x<![CDATA[ > ]]>y</t></si></sst>' % MAIN)
    kept = sheet_xml({1: '<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>',
                      2: '<c r="A2" t="inlineStr"><is><t><![CDATA[<inline>]]></t></is></c>'
                         '<c r="B2" t="str"><f><![CDATA[IF(1<2,"lt","ge")]]></f><v><![CDATA[lt]]></v></c>'})
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})), ("Kept", kept)],
            {"xl/sharedStrings.xml": shared},
            workbook_extra='<definedNames><definedName name="cdata"><![CDATA[Kept!$A$1:$B$2]]></definedName>'
                           '</definedNames>',
            workbook_rels=[("rIdT", "sharedStrings", "sharedStrings.xml")])


def rels_prefix_xlsx(path):
    """The relationships namespace bound to other prefixes than "r": in the workbook part and in a sheet's
    hyperlink."""
    kept = sheet_xml({1: inline("A1", "link")}, '<hyperlinks><hyperlink ref="A1" rel:id="rIdH" '
                     'xmlns:rel="%s"/></hyperlinks>' % R)
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})), ("Kept", kept)],
            {"xl/worksheets/_rels/sheet2.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships '
             'xmlns="%s"><Relationship Id="rIdH" Type="%s/hyperlink" Target="https://example.org/" '
             'TargetMode="External"/></Relationships>' % (PKG_R, R)})

    def prefix(n, d):
        if n != "xl/workbook.xml":
            return d
        return d.replace(b'xmlns:r=', b'xmlns:ns=').replace(b' r:id=', b' ns:id=')
    rewrite_parts(path, prefix)


DIALOG_SHEET = ('<?xml version="1.0" encoding="UTF-8"?><dialogsheet xmlns="%s" xmlns:r="%s"><sheetViews>'
                '<sheetView workbookViewId="0"/></sheetViews><pageMargins left="0.7" right="0.7" top="0.75" '
                'bottom="0.75" header="0.3" footer="0.3"/><pageSetup orientation="portrait" r:id="rId1"/>'
                '<legacyDrawing r:id="rId2"/></dialogsheet>' % (MAIN, R))


def dialog_sheet_xlsx(path):
    """A dialog sheet between the sheet written and a kept one, with its printer settings and controls."""
    vml = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
           'xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape id="_x0000_s1025" type="#_x0000_t201" '
           'style="position:absolute;width:200pt;height:100pt"><x:ClientData ObjectType="Dialog"/></v:shape></xml>')
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})), ("Kept", sheet_xml({1: inline("A1", "kept")}))], {
        "xl/dialogsheets/sheet1.xml": DIALOG_SHEET,
        "xl/dialogsheets/_rels/sheet1.xml.rels": rels(("rId1", "printerSettings", "../printerSettings/ps1.bin"),
                                                      ("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml")),
        "xl/printerSettings/ps1.bin": bytes(range(64)),
        "xl/drawings/vmlDrawing1.vml": vml,
    }, workbook_rels=[("rIdD", "dialogsheet", "dialogsheets/sheet1.xml")])

    def dialog_between(n, d):
        if n == "xl/workbook.xml":
            return d.replace(b'<sheet name="Kept"', b'<sheet name="Dialog" sheetId="9" r:id="rIdD"/><sheet name="Kept"')
        if n == "[Content_Types].xml":
            return d.replace(b"</Types>", ('<Override PartName="/xl/dialogsheets/sheet1.xml" ContentType="%s'
                                           'dialogsheet+xml"/><Default Extension="vml" ContentType="application/'
                                           'vnd.openxmlformats-officedocument.vmlDrawing"/><Default Extension='
                                           '"bin" ContentType="application/vnd.openxmlformats-officedocument.'
                                           'spreadsheetml.printerSettings"/></Types>' % CT).encode())
        return d
    rewrite_parts(path, dialog_between)


BOLD_RUN = '<rPr><b/><sz val="11"/><rFont val="Calibri"/></rPr>'
RED_RUN = '<rPr><i/><sz val="11"/><color rgb="FFFF0000"/><rFont val="Calibri"/></rPr>'


def inline_runs(ref, lead, runs, s=0):
    """An inline string of formatted runs [(run properties or "", text)], plain text `lead` before them."""
    body = ('<t xml:space="preserve">%s</t>' % lead if lead else "") + "".join(
        '<r>%s<t xml:space="preserve">%s</t></r>' % (rpr, text) for rpr, text in runs)
    return '<c r="%s" t="inlineStr"%s><is>%s</is></c>' % (ref, ' s="%d"' % s if s else "", body)


def inline_rich_xlsx(path):
    """Rich text in inline strings, as some programs write every text: in the sheet written and in a kept one,
    with plain text before the runs, a plain run between formatted ones, a bold cell and runs without format."""
    data = {1: inline("A1", "old"), 2: inline_runs("A2", "plain ", [(BOLD_RUN, "bold"), (RED_RUN, " red")])}
    rich = {1: inline_runs("A1", "", [(BOLD_RUN, "bold"), ("", " plain "), (RED_RUN, "red")]) +
            inline_runs("B1", "", [("", "just "), ("", "runs")]) + number("C1", 2.5),
            2: inline_runs("A2", "lead", [(RED_RUN, " red")], s=1)}
    package(path, [("Data", sheet_xml(data)), ("Rich", sheet_xml(rich))], {})


def styles_missing_xlsx(path):
    """A relationship to a styles part that the package does not hold."""
    package(path, [("Data", sheet_xml({1: inline("A1", "old")})),
                   ("Kept", sheet_xml({1: inline("A1", "kept") + number("B1", 2.5)}))], {})
    rewrite_entries(path, lambda n, d: None if n == "xl/styles.xml" else (n, d))


def backslash_names_xlsx(path):
    """Zip entries named with backslashes for folders."""
    openpyxl_book(path)
    rewrite_entries(path, lambda n, d: (zipfile.ZipInfo(n.replace("/", "\\")), d))


def strict_xlsx(path):
    """A Strict Open XML workbook (ISO namespaces), which is refused with its reason."""
    iso = "http://purl.oclc.org/ooxml"
    parts = {
        "_rels/.rels": ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s"><Relationship Id="rId1" '
                        'Type="%s/officeDocument/relationships/officeDocument" Target="xl/workbook.xml"/>'
                        '</Relationships>' % (PKG_R, iso)),
        "xl/workbook.xml": ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s/spreadsheetml/main" '
                            'xmlns:r="%s/officeDocument/relationships" conformance="strict"><sheets><sheet '
                            'name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>' % (iso, iso)),
        "xl/_rels/workbook.xml.rels": ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">'
                                       '<Relationship Id="rId1" Type="%s/officeDocument/relationships/worksheet" '
                                       'Target="worksheets/sheet1.xml"/></Relationships>' % (PKG_R, iso)),
        "xl/worksheets/sheet1.xml": ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s/spreadsheetml/'
                                     'main"><sheetData/></worksheet>' % iso),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types(parts))
        for n, t in parts.items():
            z.writestr(n, t)


KINDS = [
    ("scoped-names.xlsx", "Data", scoped_names_xlsx),
    ("plain-before-runs.xlsx", "Data", plain_before_runs_xlsx),
    ("nul-escape.xlsx", "Data", nul_escape_xlsx),
    ("inline-formula.xlsx", "Data", inline_formula_xlsx),
    ("cdata.xlsx", "Data", cdata_xlsx),
    ("rels-prefix.xlsx", "Data", rels_prefix_xlsx),
    ("dialog-sheet.xlsx", "Data", dialog_sheet_xlsx),
    ("styles-missing.xlsx", "Data", styles_missing_xlsx),
    ("backslash-names.xlsx", "Data", backslash_names_xlsx),
]

# Rich text in inline strings, judged by LibreOffice too.
INLINE_RICH = [("inline-rich.xlsx", "Data", inline_rich_xlsx)]

# Workbooks refused with their reason.
REFUSED = [
    ("strict.xlsx", "Data", strict_xlsx),
    ("append-to-dialog.xlsx", "Dialog", dialog_sheet_xlsx),
]

# ---- Sheet places: the sheet written is the last, in the middle, or after one other; with an active sheet, print
# areas and names that refer to sheets by position

def places_openpyxl(order, active):
    def make(path):
        from openpyxl import Workbook
        from openpyxl.workbook.defined_name import DefinedName
        wb = Workbook()
        for i, name in enumerate(order):
            ws = wb.active if i == 0 else wb.create_sheet(name)
            ws.title = name
            ws["A1"] = "old" if name == "Data" else name.lower()
            if name != "Data":
                ws["B2"] = len(name) + 0.5
                ws["C3"] = "=Data!A1"
                ws.print_area = "A1:C3"
        wb.defined_names.append(DefinedName("first", localSheetId=0, attr_text="%s!$A$1" % order[0]))
        wb.defined_names.append(DefinedName("rows", localSheetId=order.index("Data"), attr_text="Data!$A:$A"))
        wb.defined_names.append(DefinedName("everywhere", attr_text="Data!$A$1:$B$3"))
        wb.active = order.index(active)
        for ws in wb.worksheets:
            ws.sheet_view.tabSelected = ws.title == active
        wb.save(path)
    return make


def places_xlsxwriter(order, active):
    def make(path):
        import xlsxwriter
        wb = xlsxwriter.Workbook(path)
        sheets = {}
        for name in order:
            ws = sheets[name] = wb.add_worksheet(name)
            ws.write_string(0, 0, "old" if name == "Data" else name.lower())
            if name != "Data":
                ws.write_number(1, 1, len(name) + 0.5)
                ws.write_formula(2, 2, "=Data!A1")
                ws.print_area("A1:C3")
        wb.define_name("%s!first" % order[0], "=%s!$A$1" % order[0])
        wb.define_name("everywhere", "=Data!$A$1:$B$3")
        sheets[active].activate()
        sheets[order[1]].set_first_sheet()
        wb.close()
    return make


def places_xlwt(order, active):
    def make(path):
        import xlwt
        wb = xlwt.Workbook()
        for i, name in enumerate(order):
            ws = wb.add_sheet(name)
            ws.write(0, 0, "old" if name == "Data" else name.lower())
            if name != "Data":
                ws.write(1, 1, len(name) + 0.5)
            ws.set_selected(name == active)
        wb.active_sheet = order.index(active)
        wb.save(path)
    return make


PLACES = [
    ("last-openpyxl.xlsx", "Data", places_openpyxl(["A", "B", "Data"], "B")),
    ("middle-openpyxl.xlsx", "Data", places_openpyxl(["A", "Data", "B"], "Data")),
    ("keep-openpyxl.xlsx", "Data", places_openpyxl(["Keep", "Data"], "Data")),
    ("last-xlsxwriter.xlsx", "Data", places_xlsxwriter(["A", "B", "Data"], "Data")),
    ("middle-xlsxwriter.xlsx", "Data", places_xlsxwriter(["A", "Data", "B"], "B")),
    ("last-xlwt.xls", "Data", places_xlwt(["A", "B", "Data"], "B")),
    ("keep-xlwt.xls", "Data", places_xlwt(["Keep", "Data"], "Data")),
    ("last-libreoffice.xls", "Data", lambda p: by_libreoffice(p, places_openpyxl(["A", "B", "Data"], "B"), "xls")),
    ("middle-libreoffice.xls", "Data",
     lambda p: by_libreoffice(p, places_xlsxwriter(["A", "Data", "B"], "Data"), "xls")),
]

GROUPS = {"corpus": CORPUS, "xlsx-kinds": KINDS, "xlsx-refused": REFUSED, "inline-rich": INLINE_RICH,
          "sheet-places": PLACES}


def make(folder, group="corpus"):
    os.makedirs(folder, exist_ok=True)
    for name, sheet, maker in GROUPS[group]:
        maker(os.path.join(folder, name))
        print(name, sheet)


# ---- the verdict

def is_zip(path):
    with open(path, "rb") as f:
        return f.read(4) == b"PK\x03\x04"


def color(c):
    if c is None:
        return None
    return (c.type, c.rgb if c.type == "rgb" else c.indexed if c.type == "indexed" else c.theme, c.tint)


def style_openpyxl(c):
    f, b, a = c.font, c.border, c.alignment
    # The schema's defaults written out (horizontal="general") mean what their absence means.
    return (f.name, f.sz, f.b, f.i, f.u, f.strike, color(f.color), c.fill.fill_type, color(c.fill.fgColor),
            tuple((s.style, color(s.color)) if s and s.style else None for s in (b.left, b.right, b.top, b.bottom)),
            c.number_format, None if a.horizontal == "general" else a.horizontal,
            None if a.vertical == "bottom" else a.vertical, bool(a.wrap_text), a.indent, c.protection.locked, c.style)


def cells_openpyxl(path):
    from openpyxl import load_workbook
    books = [load_workbook(open(path, "rb"), data_only=d) for d in (False, True)]
    out = {}
    for ws in books[0].worksheets:
        cached = books[1][ws.title]
        cells = {}
        if hasattr(ws, "iter_rows"):
            for row in ws.iter_rows():
                for c in row:
                    if c.value is not None or c.has_style:
                        link = (c.hyperlink.target, c.hyperlink.location) if c.hyperlink else None
                        cells[c.coordinate] = (c.value, cached[c.coordinate].value, style_openpyxl(c), link)
        out[ws.title] = cells
    out["named styles"] = {"": sorted(str(s) for s in books[0].named_styles)}
    return out


def cells_xlrd(path, formatting):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=formatting)
    out = {}

    def font(i):
        f = book.font_list[i]  # the weight, not the old bold flag, makes a font bold
        return (f.name, f.height, f.weight, f.italic, f.underline_type, f.struck_out, f.colour_index)
    for sh in book.sheets():
        cells = {}
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype in (0, 6) and not formatting:
                    continue
                entry = [cell.ctype, cell.value]
                if formatting:
                    xf = book.xf_list[cell.xf_index]
                    fmt = book.format_map.get(xf.format_key)
                    entry += [font(xf.font_index), xf.format_key, fmt.format_str if fmt else None,
                              xf.alignment.hor_align, xf.alignment.text_wrapped, xf.background.pattern_colour_index,
                              (xf.border.left_line_style, xf.border.bottom_line_style)]
                    runs = sh.rich_text_runlist_map.get((r, c))
                    if runs:
                        entry.append([(at, font(k)) for at, k in runs])
                cells[xlrd.cellname(r, c)] = tuple(entry)
        out[sh.name] = cells
    return out


# The package as python's zipfile and ElementTree read it: namespaces by URI, backslashes in entry names as "/".

def package_parts(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename.replace("\\", "/"): z.read(i.filename) for i in z.infolist()}


def part_rels(parts, name):
    """{id: (type, part name or external target, external)} of a part."""
    folder, base = os.path.split(name)
    data = parts.get(os.path.join(folder, "_rels", base + ".rels"))
    out = {}
    if data is None:
        return out
    for rel in ET.fromstring(data).iter("{%s}Relationship" % PKG_R):
        target, external = rel.get("Target"), rel.get("TargetMode") == "External"
        if not external:
            target = target.lstrip("/") if target.startswith("/") else os.path.normpath(os.path.join(folder, target))
        out[rel.get("Id")] = (rel.get("Type"), target, external)
    return out


def workbook_sheets(parts):
    """The workbook part's name and [(sheet name, relationship type, part name)] in order."""
    main = next(t for k, (ty, t, e) in part_rels(parts, "").items() if ty.endswith("/officeDocument"))
    rels = part_rels(parts, main)
    wb = ET.fromstring(parts[main])
    sheets = []
    for e in wb.iter("{%s}sheet" % MAIN):
        rid = next(v for k, v in e.attrib.items() if k == "{%s}id" % R)
        ty, target, _ = rels[rid]
        sheets.append((e.get("name"), ty.rsplit("/", 1)[-1], target))
    return main, wb, sheets


def names_of(parts):
    """{(sheet the name is scoped to or None, name): text} of every defined name."""
    _, wb, sheets = workbook_sheets(parts)
    out = {}
    for e in wb.iter("{%s}definedName" % MAIN):
        scope = e.get("localSheetId")
        out[(sheets[int(scope)][0] if scope is not None else None, e.get("name"))] = e.text or ""
    return out


def font_key(rpr):
    """What a run's properties show; None for a run without them."""
    if rpr is None:
        return None
    key = {}
    for c in rpr:
        tag, val = c.tag.split("}")[-1], c.get("val")
        if tag in ("b", "i", "strike", "outline", "shadow"):
            key[tag] = val not in ("0", "false")
        elif tag == "u":
            key[tag] = val or "single"
        elif tag == "sz":
            key[tag] = float(val)
        elif tag in ("rFont", "name"):
            key["font"] = val
        elif tag in ("color", "vertAlign"):
            key[tag] = tuple(sorted(c.attrib.items()))
    return tuple(sorted(key.items()))


def segments(item, default):
    """Plain text before the runs and each run, as [(text, font)]; a run without properties shows in the
    default font, and neighbours that look the same are one piece."""
    out = []
    for c in item:
        tag = c.tag.split("}")[-1]
        if tag == "t":
            out.append((c.text or "", default))
        elif tag == "r":
            out.append(("".join(t.text or "" for t in c.iter("{%s}t" % MAIN)),
                        font_key(c.find("{%s}rPr" % MAIN)) or default))
    merged = []
    for text, key in out:
        if merged and merged[-1][1] == key:
            merged[-1] = (merged[-1][0] + text, key)
        elif text:
            merged.append((text, key))
    return merged


def runs_of(path):
    """{sheet: {cell: pieces}} of every text cell with formatted runs, shared or inline."""
    parts = package_parts(path)
    _, _, sheets = workbook_sheets(parts)
    main = next(t for ty, t, e in part_rels(parts, "").values() if ty.endswith("/officeDocument"))
    rels = part_rels(parts, main).values()
    styles = next((parts.get(t) for ty, t, e in rels if ty.endswith("/styles")), None)
    first_font = None if styles is None else ET.fromstring(styles).find("{%s}fonts/{%s}font" % (MAIN, MAIN))
    default = font_key(first_font)
    shared_part = next((parts.get(t) for ty, t, e in rels if ty.endswith("/sharedStrings")), None)
    shared = [] if shared_part is None else list(ET.fromstring(shared_part).iter("{%s}si" % MAIN))
    out = {}
    for name, kind, target in sheets:
        if kind != "worksheet":
            continue
        cells = {}
        for c in ET.fromstring(parts[target]).iter("{%s}c" % MAIN):
            item = None
            if c.get("t") == "s":
                item = shared[int(c.find("{%s}v" % MAIN).text)]
            elif c.get("t") == "inlineStr" and c.find("{%s}f" % MAIN) is None:
                item = c.find("{%s}is" % MAIN)
            if item is not None and item.find("{%s}r" % MAIN) is not None:
                pieces = segments(item, default)
                if len(pieces) > 1 or (pieces and pieces[0][1] != default):
                    cells[c.get("r")] = pieces
        out[name] = cells
    return out


def dialogs_of(parts):
    """{dialog sheet: (its part, [(relationship, type, the target's bytes or external target)])}."""
    _, _, sheets = workbook_sheets(parts)
    out = {}
    for name, kind, target in sheets:
        if kind == "dialogsheet":
            rels = sorted((k, ty, t if e else parts.get(t)) for k, (ty, t, e) in part_rels(parts, target).items())
            out[name] = (parts.get(target), rels)
    return out


def peer_readable(path, folder):
    """The workbook as the peers can open it: a package with backslashes in entry names is read with "/"."""
    with zipfile.ZipFile(path) as z:
        if all("\\" not in n for n in z.namelist()):
            return path
    parts = package_parts(path)
    copy = os.path.join(folder, "slashed-" + os.path.basename(path))
    with zipfile.ZipFile(copy, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)
    return copy


def views(path):
    """Each peer's view of every sheet."""
    if is_zip(path):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            readable = peer_readable(path, tmp)
            return {"openpyxl": cells_openpyxl(readable), "xlrd": cells_xlrd(readable, False),
                    "rich text": runs_of(path)}
    return {"xlrd": cells_xlrd(path, True)}


def package_kept(original, result, sheet, mode):
    """What only the package shows: every defined name with its scope and text, dialog sheets untouched."""
    before, after = package_parts(original), package_parts(result)
    problems = []
    names, now = names_of(before), names_of(after)
    if mode == "replace":  # the names of a replaced sheet go with it
        names = {k: v for k, v in names.items() if k[0] != sheet}
        now = {k: v for k, v in now.items() if k[0] != sheet}
    for key in sorted(set(names) | set(now), key=str):
        if names.get(key) != now.get(key):
            problems.append("defined name %r of %s was %r, is %r" % (key[1], "sheet %r" % key[0] if key[0] else
                            "the workbook", names.get(key), now.get(key)))
    dialogs, now_dialogs = dialogs_of(before), dialogs_of(after)
    for name, held in dialogs.items():
        if now_dialogs.get(name) != held:
            problems.append("dialog sheet %r is not as it was" % name)
    return problems


def kept(original, result, sheet, mode):
    before, after = views(original), views(result)
    problems = package_kept(original, result, sheet, mode) if is_zip(original) else []
    for peer, sheets in before.items():
        now = after[peer]
        for name, cells in sheets.items():
            if name == sheet and mode == "replace":
                continue
            if name not in now:
                problems.append("%s: sheet %r is gone" % (peer, name))
                continue
            for ref, v in cells.items():
                if now[name].get(ref) != v:
                    problems.append("%s: %s!%s was %r, is %r" % (peer, name, ref, v, now[name].get(ref)))
            if name != sheet:
                for ref in set(now[name]) - set(cells):
                    problems.append("%s: %s!%s is new: %r" % (peer, name, ref, now[name][ref]))
        if sheet not in now:
            problems.append("%s: the written sheet %r is missing" % (peer, sheet))
    if problems:
        print("\n".join(problems[:40]))
        sys.exit(1)
    print("ok")


def runs_by_libreoffice(paths):
    """{sheet: {cell: (text, [(first character, font)])}} of the rich-text cells of each workbook, as LibreOffice
    reads them (saved as .xls, read by xlrd with its formatting)."""
    import shutil
    import subprocess
    import tempfile
    import xlrd
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for k, path in enumerate(paths):
            copies.append(os.path.join(tmp, "book%d%s" % (k, os.path.splitext(path)[1])))
            shutil.copyfile(path, copies[-1])
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile", "--convert-to",
                        "xls", "--outdir", tmp + "/out"] + copies, check=True, capture_output=True, timeout=300)
        books = []
        for copy in copies:
            book = xlrd.open_workbook(os.path.join(tmp, "out", os.path.splitext(os.path.basename(copy))[0] + ".xls"),
                                      formatting_info=True)

            def font(i):
                f = book.font_list[i]
                return (f.name, f.height, f.weight, f.italic, f.underline_type, f.struck_out, f.colour_index)
            books.append({sh.name: {xlrd.cellname(r, c): (sh.cell_value(r, c), [(at, font(k)) for at, k in runs])
                                    for (r, c), runs in sh.rich_text_runlist_map.items()} for sh in book.sheets()})
        return books


def runs_kept_for_libreoffice(original, result, sheet, mode):
    """LibreOffice finds every rich-text cell of <original> with the same runs in <result> (on replace, but those
    of <sheet>)."""
    before, after = runs_by_libreoffice([original, result])
    problems = []
    for name, cells in before.items():
        if name == sheet and mode == "replace":
            continue
        for ref, runs in sorted(cells.items()):
            if after.get(name, {}).get(ref) != runs:
                problems.append("%s!%s was %r, is %r" % (name, ref, runs, after.get(name, {}).get(ref)))
    if not any(before.values()):
        problems.append("LibreOffice finds no rich text in %s" % original)
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("ok")


def places_xlsx(path):
    """Sheet order, defined names, the book view's active and first sheet, each sheet's selection (an attribute
    left out reads as its default, as for every reader)."""
    from openpyxl import load_workbook
    parts = package_parts(path)
    _, wb, _ = workbook_sheets(parts)
    view = wb.find("{%s}bookViews/{%s}workbookView" % (MAIN, MAIN))
    book = load_workbook(path)
    return {"sheets": book.sheetnames, "names": sorted((str(k), v) for k, v in names_of(parts).items()),
            "view": (view.get("activeTab", "0"), view.get("firstSheet", "0")) if view is not None else None,
            "selected": [bool(ws.sheet_view.tabSelected) for ws in book.worksheets]}


def places_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=not is_zip(path))
    names = []
    for n in book.name_obj_list:
        scope = book.sheet_names()[n.scope] if 0 <= n.scope < book.nsheets else n.scope
        names.append((n.name, scope, getattr(n, "formula_text", None) or repr(n.result)))
    return {"sheets": book.sheet_names(), "names": sorted(names, key=str),
            "selected": [sh.sheet_selected for sh in book.sheets()]}


def places(original, result, sheet=None, mode=None):
    problems = []
    readers = [("openpyxl", places_xlsx)] if is_zip(original) else []
    readers.append(("xlrd", places_xlrd))
    for peer, read in readers:
        before, after = read(original), read(result)
        for key in before:
            if before[key] != after[key]:
                problems.append("%s: %s were %r, are %r" % (peer, key, before[key], after[key]))
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "make":
        make(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "kept":
        kept(*sys.argv[2:6])
    elif len(sys.argv) == 6 and sys.argv[1] == "places":
        places(*sys.argv[2:6])
    elif len(sys.argv) == 6 and sys.argv[1] == "libreoffice-runs":
        runs_kept_for_libreoffice(*sys.argv[2:6])
    else:
        raise SystemExit(__doc__)
