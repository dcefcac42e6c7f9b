#!/usr/bin/python3
"""Peers judge our XLSX files.
  xlsx_peers.py dump <file>            cells of every sheet as openpyxl (data_only) sees them, one line each
  xlsx_peers.py xlrd <file>            the same as xlrd 1.2 sees them
  xlsx_peers.py styles <file> <cell>   font/fill/border/number format of one cell of the first sheet
  xlsx_peers.py settings <file>        sheet settings, links, comments, tables, charts as openpyxl sees them
  xlsx_peers.py formulas <file>        formula of every formula cell as openpyxl sees it
  xlsx_peers.py count <file>           rows and cells counted in openpyxl read-only mode; checks r ascends
  xlsx_peers.py fixtures <folder>      workbooks made by openpyxl, xlsxwriter and by hand
"""
import os
import re
import sys
import zipfile


def dump(path):
    from openpyxl import load_workbook
    wb = load_workbook(path, data_only=True)
    for ws in wb.worksheets:
        print("sheet", ws.title)
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                v = c.value
                if hasattr(v, "isoformat"):
                    v = v.isoformat()
                print(c.coordinate, type(v).__name__, repr(v), c.number_format, bool(c.font.b),
                      c.fill.fgColor.rgb if c.fill.fill_type == "solid" else "-", (c.border.left.style if c.border.left else None) or "-")
        for rng in ws.merged_cells.ranges:
            print("merged", rng.coord)
        for k, d in sorted(ws.column_dimensions.items()):
            if d.customWidth:
                print("col", k, d.width)


def settings(path):
    from openpyxl import load_workbook
    wb = load_workbook(path)
    for ws in wb.worksheets + wb.chartsheets:
        print("sheet", ws.title, type(ws).__name__, ws.sheet_state)
        if type(ws).__name__ == "Chartsheet":
            print(" charts", len(ws._charts))
            continue
        pr = ws.sheet_properties
        print(" sheetPr", pr.codeName, pr.tabColor.rgb if pr.tabColor else None,
              pr.outlinePr.summaryBelow if pr.outlinePr else True, bool(pr.pageSetUpPr and pr.pageSetUpPr.fitToPage))
        p = ws.protection
        # The legacy password hash is hexadecimal: its letter case means nothing.
        print(" protection", p.sheet, p.password.upper() if p.password else p.password, p.formatCells, p.insertRows,
              p.sort)
        print(" autofilter", ws.auto_filter.ref, [(c.colId, [f for f in c.filters.filter] if c.filters else None) for c in ws.auto_filter.filterColumn])
        for dv in ws.data_validations.dataValidation:
            print(" validation", dv.type, dv.formula1, dv.sqref, dv.allow_blank, dv.showErrorMessage, dv.error, dv.prompt)
        for cf in ws.conditional_formatting:
            for r in cf.rules:
                print(" cf", cf.sqref, r.type, r.operator, r.formula, r.priority, r.dxf.fill.fgColor.rgb if r.dxf and r.dxf.fill else None)
        ps = ws.page_setup
        # An attribute left out means its schema default.
        d = lambda v, default: default if v is None else v
        print(" pageSetup", d(ps.orientation, "default"), d(ps.paperSize, 1), d(ps.fitToWidth, 1), d(ps.fitToHeight, 1),
              d(ps.scale, 100))
        po = ws.print_options
        print(" printOptions", bool(po.gridLines), bool(po.horizontalCentered), bool(po.headings))
        m = ws.page_margins
        print(" margins", m.left, m.right, m.top, m.bottom, m.header, m.footer)
        hf = ws.HeaderFooter
        print(" headerFooter", hf.oddHeader.center.text, hf.oddFooter.right.text, bool(hf.differentFirst))
        print(" rowBreaks", [(b.id, b.man) for b in ws.row_breaks.brk])
        print(" colBreaks", [(b.id, b.man) for b in ws.col_breaks.brk])
        print(" freeze", ws.freeze_panes, d(ws.sheet_view.zoomScale, 100), d(ws.sheet_view.showGridLines, True),
              [s.sqref for s in ws.sheet_view.selection])
        print(" print", ws.print_title_rows, ws.print_area)
        for row in ws.iter_rows():
            for c in row:
                if c.hyperlink is not None:
                    print(" link", c.coordinate, c.hyperlink.target, c.hyperlink.location, c.hyperlink.tooltip)
                if c.comment is not None:
                    print(" comment", c.coordinate, c.comment.author, repr(c.comment.text))
        for t in sorted(ws.tables.values(), key=lambda t: t.name):
            print(" table", t.name, t.ref, t.tableStyleInfo.name if t.tableStyleInfo else None, [c.name for c in t.tableColumns])
        print(" images", len(ws._images), "charts", len(ws._charts))
    print("names", sorted((d.name, d.attr_text) for d in wb.defined_names.definedName))
    print("locked", bool(wb.security and wb.security.lockStructure))
    for link in wb._external_links:
        print("external", link.file_link.Target, link.file_link.TargetMode,
              list(link.externalBook.sheetNames.sheetName))
    # Every part that the package declares, counted by content type (part names may change).
    kinds = {}
    with zipfile.ZipFile(path) as z:
        ct = z.read("[Content_Types].xml")
        names = set(z.namelist())
    import xml.etree.ElementTree as ET
    for o in ET.fromstring(ct):
        part, kind = o.get("PartName", "/")[1:], o.get("ContentType")
        if o.tag.endswith("Override") and part in names:
            kinds[kind] = kinds.get(kind, 0) + 1
    for kind in sorted(kinds):
        # Package housekeeping (properties, a default theme, declared relationship parts) may differ.
        if not any(k in kind for k in ("docProps", "properties", "sharedStrings", "theme", "relationships")):
            print("parts", kind.rsplit(".", 1)[-1], kinds[kind])


def formulas(path):
    from openpyxl import load_workbook
    wb = load_workbook(path)
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.data_type == "f":
                    print(ws.title, c.coordinate, c.value)


def by_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path)
    names = {0: "empty", 1: "text", 2: "number", 3: "date", 4: "bool", 5: "error", 6: "blank"}
    for sh in book.sheets():
        print("sheet", sh.name)
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype in (0, 6):
                    continue
                print(xlrd.cellname(r, c), names[cell.ctype], repr(cell.value))


def count(path):
    from openpyxl import load_workbook
    wb = load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    rows = cells = 0
    for row in ws.iter_rows(values_only=True):
        rows += 1
        cells += sum(1 for v in row if v is not None)
    # r of every row ascends.
    last = 0
    pat = re.compile(rb'<row r="(\d+)"')
    with zipfile.ZipFile(path) as z, z.open("xl/worksheets/sheet1.xml") as f:
        tail = b""
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            data = tail + chunk
            cut = data.rfind(b"<")
            for m in pat.finditer(data[:cut]):
                n = int(m.group(1))
                if n <= last:
                    print("row", n, "after", last)
                    sys.exit(1)
                last = n
            tail = data[cut:]
    print(rows, cells)


SHEET_NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'


def hand_made(path, sheet, styles=None, shared=None, date1904=False):
    ct = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
          '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
          + ('<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' if styles else '')
          + ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' if shared else '')
          + '</Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    wrels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="' + R + 'worksheet" Target="worksheets/sheet1.xml"/>'
             + ('<Relationship Id="rId2" Type="' + R + 'styles" Target="styles.xml"/>' if styles else '')
             + ('<Relationship Id="rId3" Type="' + R + 'sharedStrings" Target="sharedStrings.xml"/>' if shared else '')
             + '</Relationships>')
    wb = ('<?xml version="1.0" encoding="UTF-8"?><workbook ' + SHEET_NS +
          ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
          + ('<workbookPr date1904="1"/>' if date1904 else '')
          + '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", ct)
        z.writestr("_rels/.rels", rels)
        z.writestr("xl/_rels/workbook.xml.rels", wrels)
        z.writestr("xl/workbook.xml", wb)
        z.writestr("xl/worksheets/sheet1.xml", '<?xml version="1.0" encoding="UTF-8"?><worksheet ' + SHEET_NS +
                   '><sheetData>' + sheet + '</sheetData></worksheet>')
        if styles:
            z.writestr("xl/styles.xml", '<?xml version="1.0" encoding="UTF-8"?><styleSheet ' + SHEET_NS + '>' + styles + '</styleSheet>')
        if shared:
            z.writestr("xl/sharedStrings.xml", '<?xml version="1.0" encoding="UTF-8"?><sst ' + SHEET_NS + '>' + shared + '</sst>')


def settings_fixture(path):
    """Sheet settings, links, comments, a table, a picture and charts, as a user's workbook may hold them."""
    from openpyxl import Workbook
    from openpyxl.chart import BarChart, Reference
    from openpyxl.comments import Comment
    from openpyxl.formatting.rule import CellIsRule, ColorScaleRule
    from openpyxl.styles import PatternFill
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.pagebreak import Break
    from openpyxl.worksheet.table import Table, TableStyleInfo
    wb = Workbook()
    ws = wb.active
    ws.title = "Report"
    ws.append(["Name", "Qty", "Price"])
    for i in range(1, 11):
        ws.append(["item%d" % i, i, i * 1.5])
    ws.sheet_properties.tabColor = "FF1072BA"
    ws.sheet_properties.codeName = "ReportCode"
    ws.sheet_properties.outlinePr.summaryBelow = False
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.protection.sheet = True
    ws.protection.password = "secret"
    ws.protection.formatCells = False
    ws.auto_filter.ref = "A1:C11"
    ws.auto_filter.add_filter_column(0, ["item1", "item2"])
    dv = DataValidation(type="whole", operator="between", formula1="1", formula2="100", showErrorMessage=True,
                        error="1 to 100", prompt="Quantity")
    ws.add_data_validation(dv)
    dv.add("B2:B11")
    ws.conditional_formatting.add("C2:C11", CellIsRule(operator="greaterThan", formula=["10"],
                                                       fill=PatternFill("solid", fgColor="FFFFC7CE")))
    ws.conditional_formatting.add("B2:B11", ColorScaleRule(start_type="min", start_color="FFF8696B",
                                                           end_type="max", end_color="FF63BE7B"))
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = 9
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.print_options.gridLines = True
    ws.print_options.horizontalCentered = True
    ws.page_margins.left = 0.25
    ws.page_margins.top = 1.1
    ws.oddHeader.center.text = "Quarter &[Page]"
    ws.oddFooter.right.text = "Confidential"
    ws.row_breaks.append(Break(id=5))
    ws.col_breaks.append(Break(id=2))
    ws.freeze_panes = "B2"
    ws.sheet_view.zoomScale = 85
    ws.sheet_view.showGridLines = False
    ws.print_title_rows = "1:1"
    ws["E1"] = "web"
    ws["E1"].hyperlink = "https://example.com/q?a=1&b=2"
    ws["E1"].hyperlink.tooltip = "Open"
    ws["E2"] = "inside"
    ws["E2"].hyperlink = "#Data!B2"
    ws["A1"].comment = Comment("Check the names", "Ann")
    ws["C3"].comment = Comment("Price in EUR", "Bob")
    data = wb.create_sheet("Data")
    data.append(["k", "v"])
    for i in range(5):
        data.append(["k%d" % i, i * i])
    t = Table(displayName="Squares", ref="A1:B6")
    t.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    data.add_table(t)
    data.sheet_state = "hidden"
    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=6), titles_from_data=True)
    data.add_chart(chart, "D2")
    cs = wb.create_chartsheet("Chart")
    chart2 = BarChart()
    chart2.add_data(Reference(ws, min_col=2, min_row=1, max_row=11), titles_from_data=True)
    cs.add_chart(chart2)
    wb.defined_names.append(DefinedName("Prices", attr_text="Report!$C$2:$C$11"))
    wb.save(path)


def external_fixture(path):
    """A workbook with a link to another workbook, workbook protection and a defined name using the link."""
    from openpyxl import Workbook
    from openpyxl.workbook.protection import WorkbookProtection
    wb = Workbook()
    wb.active["A1"] = 1
    wb.security = WorkbookProtection(lockStructure=True)
    tmp = path + ".tmp"
    wb.save(tmp)
    R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(tmp) as zin, zipfile.ZipFile(path, "w") as zout:
        for item in zin.namelist():
            data = zin.read(item).decode()
            if item == "[Content_Types].xml":
                data = data.replace("</Types>", '<Override PartName="/xl/externalLinks/externalLink1.xml" ContentType='
                                    '"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"/></Types>')
            elif item == "xl/_rels/workbook.xml.rels":
                data = data.replace("</Relationships>", '<Relationship Id="rId77" Type="' + R + '/externalLink" '
                                    'Target="externalLinks/externalLink1.xml"/></Relationships>')
            elif item == "xl/workbook.xml":
                data = data.replace("</sheets>", '</sheets><externalReferences><externalReference xmlns:r="' + R + '" r:id="rId77"/>'
                                    '</externalReferences>')
            elif item == "xl/worksheets/sheet1.xml":
                data = data.replace('<c r="A1" t="n"><v>1</v></c>', '<c r="A1"><f>[1]Prices!A1*2</f><v>84</v></c>')
            zout.writestr(item, data)
        zout.writestr("xl/externalLinks/externalLink1.xml",
                      '<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="' + R + '">'
                      '<externalBook r:id="rId5"><sheetNames><sheetName val="Prices"/></sheetNames><sheetDataSet>'
                      '<sheetData sheetId="0"><row r="1"><cell r="A1"><v>42</v></cell></row></sheetData></sheetDataSet>'
                      '</externalBook></externalLink>')
        zout.writestr("xl/externalLinks/_rels/externalLink1.xml.rels",
                      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                      '<Relationship Id="rId5" Type="' + R + '/externalLinkPath" Target="prices.xlsx" TargetMode="External"/>'
                      '</Relationships>')
    os.remove(tmp)


def fixtures(folder):
    from openpyxl import Workbook
    from openpyxl.styles import Border, Font, PatternFill, Side
    import datetime
    wb = Workbook()
    ws = wb.active
    ws.title = "Mixed"
    ws["A1"] = "text"
    ws["A1"].font = Font(bold=True)
    ws["B1"] = 1234.5678
    ws["B1"].number_format = "#,##0.00"
    ws["C1"] = True
    ws["D1"] = datetime.datetime(2024, 2, 29, 12, 30)
    ws["D1"].number_format = "yyyy-mm-dd hh:mm"
    ws["A2"] = -0.1
    ws["A2"].fill = PatternFill("solid", fgColor="FFFFFF00")
    ws["B2"] = "x" * 300
    ws["B2"].border = Border(left=Side(style="thin"))
    ws["C2"] = 1e-7
    ws.merge_cells("A4:C5")
    ws.column_dimensions["B"].width = 30
    wb.create_sheet("Second")["C3"] = 7
    wb.save(os.path.join(folder, "openpyxl.xlsx"))
    try:
        import xlsxwriter
        book = xlsxwriter.Workbook(os.path.join(folder, "xlsxwriter.xlsx"))
        sh = book.add_worksheet("W")
        bold = book.add_format({"bold": True, "bg_color": "#FF0000", "border": 1, "num_format": "0.000"})
        sh.write_string(0, 0, "hello")
        sh.write_number(0, 1, 3.25, bold)
        sh.write_boolean(1, 0, False)
        sh.write_rich_string(1, 1, "plain ", book.add_format({"italic": True}), "italic")
        sh.set_column(2, 2, 20)
        sh.merge_range("D1:E2", "merged")
        book.close()
    except ImportError:
        pass
    settings_fixture(os.path.join(folder, "settings.xlsx"))
    external_fixture(os.path.join(folder, "external.xlsx"))
    # Inline strings with runs and a <v>; t="d"; rows and cells without r; a run font missing from fonts.
    hand_made(os.path.join(folder, "inline.xlsx"),
              '<row r="1"><c r="A1" t="inlineStr"><is><r><t>ab</t></r><r><rPr><b/></rPr><t>cd</t></r></is></c>'
              '<c r="B1" t="inlineStr"><v>from v</v></c><c r="C1" t="inlineStr"><is><t>plain</t></is></c></row>')
    hand_made(os.path.join(folder, "dates.xlsx"),
              '<row r="1"><c r="A1" t="d"><v>2024-02-29T12:00:00</v></c><c r="B1" t="d"><v>1900-03-01</v></c></row>')
    hand_made(os.path.join(folder, "dates1904.xlsx"),
              '<row r="1"><c r="A1" t="d"><v>2024-02-29T12:00:00</v></c></row>', date1904=True)
    hand_made(os.path.join(folder, "nor.xlsx"),
              '<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row><row r="5"><c r="B5"><v>4</v></c><c><v>5</v></c></row>')
    hand_made(os.path.join(folder, "runfont.xlsx"),
              '<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
              styles='<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
                     '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
                     '<borders count="1"><border/></borders><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellXfs>',
              shared='<si><r><t>a</t></r><r><rPr><b/><sz val="20"/><rFont val="Arial"/></rPr><t>b</t></r></si>')
    hand_made(os.path.join(folder, "fewstyles.xlsx"),
              '<row r="1"><c r="A1"><v>1</v></c></row>',
              styles='<fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts>'
                     '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellXfs>')
    # Shared formulas: members take the master's text moved to their own cell; B6 lies outside the area.
    shared = '<f t="shared" ref="B1:B5" si="0">A1*2+$A$1+SUM(A$1:A1)+Data!A1+\'My Sheet\'!B2+LOG10(A1)+"A1"</f>'
    rows = '<row r="1"><c r="A1"><v>1</v></c><c r="B1">' + shared + '<v>1</v></c>' \
           '<c r="C1"><f t="shared" ref="C1:E1" si="1">COUNT($A:A)+ROW(1:$2)+Tbl[[#This Row],[A1]]</f><v>3</v></c>' \
           '<c r="D1"><f t="shared" si="1"/><v>3</v></c><c r="E1"><f t="shared" si="1"/><v>3</v></c></row>'
    for r in range(2, 7):
        rows += '<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><f t="shared" si="0"/><v>%d</v></c></row>' % (r, r, r, r, r)
    hand_made(os.path.join(folder, "shared.xlsx"), rows)
    hand_made(os.path.join(folder, "badref.xlsx"), '<row r="1"><c r="XFE1"><v>1</v></c></row>')
    hand_made(os.path.join(folder, "badrow.xlsx"), '<row r="1048577"><c><v>1</v></c></row>')
    hand_made(os.path.join(folder, "badstyle.xlsx"), '<row r="1"><c r="A1" s="7"><v>1</v></c></row>')
    hand_made(os.path.join(folder, "badsst.xlsx"), '<row r="1"><c r="A1" t="s"><v>3</v></c></row>')


if __name__ == "__main__":
    cmd = sys.argv[1]
    {"dump": lambda: dump(sys.argv[2]), "xlrd": lambda: by_xlrd(sys.argv[2]), "count": lambda: count(sys.argv[2]),
     "settings": lambda: settings(sys.argv[2]), "formulas": lambda: formulas(sys.argv[2]),
     "fixtures": lambda: fixtures(sys.argv[2])}[cmd]()
