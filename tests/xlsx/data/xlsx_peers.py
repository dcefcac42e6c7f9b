#!/usr/bin/python3
"""Peers judge our XLSX files.
  xlsx_peers.py dump <file>            cells of every sheet as openpyxl (data_only) sees them, one line each
  xlsx_peers.py xlrd <file>            the same as xlrd 1.2 sees them
  xlsx_peers.py styles <file> <cell>   font/fill/border/number format of one cell of the first sheet
  xlsx_peers.py settings <file>        sheet settings, links, comments, tables, charts as openpyxl sees them
  xlsx_peers.py formulas <file>        formula of every formula cell as openpyxl sees it
  xlsx_peers.py count <file>           rows and cells counted in openpyxl read-only mode; checks r ascends
  xlsx_peers.py features <file>        every workbook and sheet feature, canonical, and as openpyxl sees them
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
    features_fixture(os.path.join(folder, "features.xlsx"))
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


# ---- every workbook and sheet feature of the settings tables

X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
# Written back byte for byte: an element no class knows, extension lists of the sheet, the workbook and a rule.
UNKNOWN_XML = '<t:kept xmlns:t="urn:lodestrand:test" a="1"><t:inner b="&amp;2">text</t:inner></t:kept>'
SHEET_EXT = ('<extLst><ext xmlns:x14="' + X14 + '" uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}">'
             '<x14:sparklineGroups xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"/></ext></extLst>')
RULE_EXT = ('<extLst><ext xmlns:x14="' + X14 + '" uri="{B025F937-C7B1-47D3-B67F-A62EFF666E3E}">'
            '<x14:id>{00000000-0000-0000-0000-000000000001}</x14:id></ext></extLst>')
VIEW_KEPT = ('<pivotSelection pane="bottomRight" showHeader="1" activeRow="2" activeCol="1">'
             '<pivotArea type="all" dataOnly="0"/></pivotSelection>'
             '<extLst><ext uri="{0A1B2C3D-0000-0000-0000-000000000000}"><t:v xmlns:t="urn:lodestrand:test"/></ext>'
             '</extLst>')
BOOK_EXT = ('<extLst><ext xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main" '
            'uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}"><x15:workbookPr chartTrackingRefBase="1"/></ext></extLst>')

SHEET_FEATURES = {
    "sheetCalcPr": '<sheetCalcPr fullCalcOnLoad="1"/>',
    "protectedRanges": '<protectedRanges><protectedRange password="CC1A" sqref="A2:B5 D2" name="Editable"/>'
                       '<protectedRange algorithmName="SHA-512" hashValue="aGFzaA==" saltValue="c2FsdA==" '
                       'spinCount="100000" sqref="C2:C4" name="Hashed"/></protectedRanges>',
    "scenarios": '<scenarios current="0" show="0" sqref="B2"><scenario name="High" locked="1" count="1" user="Ann" '
                 'comment="best case"><inputCells r="B2" val="10"/></scenario><scenario name="Low" hidden="1" '
                 'count="1"><inputCells r="B2" val="1" numFmtId="2"/></scenario></scenarios>',
    "autoFilter": '<autoFilter ref="A1:F11"><filterColumn colId="0"><filters blank="1"><filter val="item1"/>'
                  '<filter val="item2"/><dateGroupItem year="2024" month="2" dateTimeGrouping="month"/></filters>'
                  '</filterColumn><filterColumn colId="1" showButton="0"><customFilters and="1">'
                  '<customFilter operator="greaterThan" val="2"/><customFilter operator="lessThan" val="9"/>'
                  '</customFilters></filterColumn><filterColumn colId="2"><top10 top="0" percent="1" val="20" '
                  'filterVal="3.5"/></filterColumn><filterColumn colId="3"><dynamicFilter type="aboveAverage" '
                  'val="5.5"/></filterColumn><filterColumn colId="4"><colorFilter dxfId="0" cellColor="0"/>'
                  '</filterColumn><filterColumn colId="5"><iconFilter iconSet="3Flags" iconId="1"/></filterColumn>'
                  '<sortState ref="A2:F11"><sortCondition descending="1" ref="B2:B11"/></sortState></autoFilter>',
    "sortState": '<sortState caseSensitive="1" ref="A2:C11"><sortCondition descending="1" ref="B2:B11"/>'
                 '<sortCondition sortBy="icon" ref="C2:C11" iconSet="3Arrows" iconId="2"/>'
                 '<sortCondition ref="A2:A11" customList="item1,item2"/></sortState>',
    "dataConsolidate": '<dataConsolidate function="average" leftLabels="1" topLabels="1"><dataRefs count="1">'
                       '<dataRef ref="A1:C11" sheet="Data"/></dataRefs></dataConsolidate>',
    "customSheetViews": '<customSheetViews><customSheetView guid="{11111111-2222-3333-4444-555555555555}" '
                        'scale="85" showGridLines="0" fitToPage="1" state="hidden" topLeftCell="B3">'
                        '<pane xSplit="1" ySplit="1" topLeftCell="B2" activePane="bottomRight" state="frozen"/>'
                        '<selection pane="bottomRight" activeCell="C4" sqref="C4"/>'
                        '<rowBreaks count="1" manualBreakCount="1"><brk id="4" max="16383" man="1"/></rowBreaks>'
                        '<pageMargins left="0.5" right="0.5" top="1" bottom="1" header="0.4" footer="0.4"/>'
                        '<printOptions gridLines="1"/><pageSetup orientation="landscape"/>'
                        '<headerFooter><oddHeader>&amp;CView</oddHeader></headerFooter><autoFilter ref="A1:C11"/>'
                        '</customSheetView></customSheetViews>',
    "phoneticPr": '<phoneticPr fontId="1" type="noConversion"/>',
    "cellWatches": '<cellWatches><cellWatch r="C5"/></cellWatches>',
    "ignoredErrors": '<ignoredErrors><ignoredError sqref="A2:A11" numberStoredAsText="1"/>'
                     '<ignoredError sqref="C2" evalError="1" formula="1"/></ignoredErrors>',
    "smartTags": '<smartTags><cellSmartTags r="A3"><cellSmartTag type="0"><cellSmartTagPr key="name" val="item2"/>'
                 '</cellSmartTag></cellSmartTags></smartTags>',
    "oleObjects": '<oleObjects><oleObject progId="Paint.Picture" dvAspect="DVASPECT_ICON" link="pic.bmp" '
                  'oleUpdate="OLEUPDATE_ONCALL" autoLoad="1" shapeId="1025"/></oleObjects>',
    "webPublishItems": '<webPublishItems count="1"><webPublishItem id="5" divId="Report_5" sourceType="range" '
                       'sourceRef="A1:C11" destinationFile="report.htm" title="Q" autoRepublish="1"/>'
                       '</webPublishItems>',
    "extLst": SHEET_EXT,
}

CHART_WEB = ('<webPublishItems count="1"><webPublishItem id="9" divId="Chart_9" sourceType="chart" '
             'sourceRef="B1:B11" sourceObject="Chart 1" destinationFile="chart.htm"/></webPublishItems>')

BOOK_FEATURES = {
    "fileVersion": '<fileVersion appName="xl" lastEdited="7" lowestEdited="6" rupBuild="22228" codeName="{C0DE0000-0000-0000-0000-000000000000}"/>',
    "oleSize": '<oleSize ref="A1:D20"/>',
    "fileSharing": '<fileSharing readOnlyRecommended="1" userName="Ann" reservationPassword="CC1A"/>',
    "workbookProtection": '<workbookProtection lockStructure="1" lockWindows="1" workbookAlgorithmName="SHA-512" '
                          'workbookHashValue="aGFzaA==" workbookSaltValue="c2FsdA==" workbookSpinCount="100000"/>',
    "functionGroups": '<functionGroups builtInGroupCount="17"><functionGroup name="Mine"/></functionGroups>',
    "customWorkbookViews": '<customWorkbookViews><customWorkbookView name="Mine" '
                           'guid="{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}" maximized="1" windowWidth="800" '
                           'windowHeight="600" tabRatio="500" activeSheetId="1" showComments="commNone"/>'
                           '</customWorkbookViews>',
    "smartTagPr": '<smartTagPr embed="1" show="noIndicator"/>',
    "smartTagTypes": '<smartTagTypes><smartTagType namespaceUri="urn:schemas-microsoft-com:office:smarttags" '
                     'name="PersonName" url="http://example.com/tags"/></smartTagTypes>',
    "webPublishing": '<webPublishing css="0" targetScreenSize="1024x768" dpi="120" codePage="1252"/>',
    "fileRecoveryPr": '<fileRecoveryPr autoRecover="0" crashSave="1"/><fileRecoveryPr repairLoad="1"/>',
    "webPublishObjects": '<webPublishObjects count="1"><webPublishObject id="7" divId="Book_7" '
                         'sourceObject="Report" destinationFile="book.htm" title="T"/></webPublishObjects>',
    "extLst": BOOK_EXT,
}


def insert_children(xml, order, fragments, root):
    """Puts each fragment among the document element's children in schema order."""
    for tag in reversed(order):
        if tag not in fragments:
            continue
        later = order[order.index(tag) + 1:]
        at = len(xml) - len("</%s>" % root)
        for other in later:
            m = re.search(r"<%s[\s/>]" % other, xml)
            if m and m.start() < at:
                at = m.start()
        xml = xml[:at] + fragments[tag] + xml[at:]
    return xml


def features_fixture(path):
    """A workbook with every setting of the workbook and sheet tables: openpyxl makes what it can, the rest is
    put into its parts; an unknown element and extension lists ride along."""
    from openpyxl import Workbook
    from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule, IconSetRule, Rule
    from openpyxl.styles import PatternFill
    from openpyxl.styles.differential import DifferentialStyle
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.pagebreak import Break
    wb = Workbook()
    ws = wb.active
    ws.title = "Report"
    ws.append(["Name", "Qty", "Price", "Cost", "Tax", "Flag"])
    for i in range(1, 11):
        ws.append(["item%d" % i, i, i * 1.5, i * 2, i * 0.1, i % 3])
    ws.sheet_properties.tabColor = "FF1072BA"
    ws.sheet_properties.codeName = "ReportCode"
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.sheet_format.defaultRowHeight = 18
    ws.sheet_format.customHeight = True
    ws.freeze_panes = "B2"
    ws.sheet_view.zoomScale = 85
    ws.sheet_view.showGridLines = False
    ws.protection.sheet = True
    ws.protection.password = "secret"
    ws.protection.formatCells = False
    ws.protection.sort = False
    ws.protection.selectLockedCells = True
    red = DifferentialStyle(fill=PatternFill("solid", bgColor="FFFFC7CE"))
    ws.conditional_formatting.add("C2:C11", CellIsRule(operator="between", formula=["2", "10"],
                                                       fill=PatternFill("solid", fgColor="FFFFC7CE"), stopIfTrue=True))
    ws.conditional_formatting.add("B2:B11", ColorScaleRule(start_type="min", start_color="FFF8696B", mid_type="percentile",
                                                           mid_value=50, mid_color="FFFFEB84", end_type="max",
                                                           end_color="FF63BE7B"))
    ws.conditional_formatting.add("D2:D11", DataBarRule(start_type="num", start_value=1, end_type="max",
                                                        color="FF638EC6", showValue=False, minLength=5, maxLength=80))
    ws.conditional_formatting.add("E2:E11", IconSetRule("5Arrows", "percent", [0, 20, 40, 60, 80], reverse=True,
                                                        showValue=False))
    ws.conditional_formatting.add("F2:F11 A2", Rule(type="top10", rank=3, bottom=True, percent=True, dxf=red))
    ws.conditional_formatting.add("B2:B11", Rule(type="aboveAverage", aboveAverage=False, equalAverage=True, stdDev=1,
                                                 dxf=red))
    ws.conditional_formatting.add("A2:A11", Rule(type="containsText", operator="containsText", text="item1",
                                                 formula=['NOT(ISERROR(SEARCH("item1",A2)))'], dxf=red))
    ws.conditional_formatting.add("A12", Rule(type="timePeriod", timePeriod="lastWeek",
                                              formula=["AND(TODAY()-ROUNDDOWN(A12,0)>=(WEEKDAY(TODAY())),"
                                                       "TODAY()-ROUNDDOWN(A12,0)<(WEEKDAY(TODAY())+7))"], dxf=red))
    dv = DataValidation(type="whole", operator="between", formula1="1", formula2="100", showErrorMessage=True,
                        errorTitle="Range", error="1 to 100", promptTitle="Qty", prompt="Quantity",
                        showInputMessage=True, errorStyle="warning", allow_blank=True)
    ws.add_data_validation(dv)
    dv.add("B2:B11")
    dv2 = DataValidation(type="list", formula1='"a,b,c"', showDropDown=True, imeMode="hiragana")
    ws.add_data_validation(dv2)
    dv2.add("F2:F11")
    dv2.add("H1")
    ws.merge_cells("H3:I4")
    ws["H6"] = "link"
    ws["H6"].hyperlink = "https://example.com/x?y=1"
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = 9
    ws.print_options.gridLines = True
    ws.page_margins.left = 0.25
    ws.oddHeader.center.text = "Report"
    ws.row_breaks.append(Break(id=5))
    ws.row_breaks.append(Break(id=8, man=False))
    ws.col_breaks.append(Break(id=2))
    data = wb.create_sheet("Data")
    data.append(["k", "v"])
    data.append(["a", 1])
    from openpyxl.chart import BarChart, Reference
    from openpyxl.chartsheet.properties import ChartsheetProperties
    from openpyxl.chartsheet.protection import ChartsheetProtection
    from openpyxl.styles.colors import Color
    from openpyxl.worksheet.page import PageMargins
    cs = wb.create_chartsheet("Chart")
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=11), titles_from_data=True)
    cs.add_chart(chart)
    cs.sheetPr = ChartsheetProperties(codeName="ChartCode", tabColor=Color("FF00FF00"))
    cs.sheetViews.sheetView[0].zoomScale = 80
    cs.sheetViews.sheetView[0].zoomToFit = True
    cs.sheetProtection = ChartsheetProtection(content=True, objects=True, password="pw")
    cs.pageMargins = PageMargins(left=0.4)
    cs.headerFooter.oddHeader.center.text = "Chart head"
    tmp = path + ".tmp"
    wb.save(tmp)
    with zipfile.ZipFile(tmp) as zin, zipfile.ZipFile(path, "w") as zout:
        for item in zin.namelist():
            data = zin.read(item).decode()
            if item == "xl/worksheets/sheet1.xml":
                data = insert_children(data, WORKSHEET_ORDER, SHEET_FEATURES, "worksheet")
                data = data.replace("</sheetView>", VIEW_KEPT + "</sheetView>", 1)
                data = data.replace("<dataValidations ", '<dataValidations disablePrompts="1" xWindow="10" yWindow="20" ')
                # A rule's extension list and an unknown element after the hyperlinks.
                i = data.index("</cfRule>")
                data = data[:i] + RULE_EXT + data[i:]
                i = data.index("</hyperlinks>") + len("</hyperlinks>")
                data = data[:i] + UNKNOWN_XML + data[i:]
            elif item == "xl/chartsheets/sheet1.xml":
                data = data.replace("</chartsheet>", CHART_WEB + "</chartsheet>")
            elif item == "xl/workbook.xml":
                data = re.sub(r"<workbookProtection[^>]*/>", "", data)
                data = insert_children(data, WORKBOOK_ORDER, BOOK_FEATURES, "workbook")
            zout.writestr(item, data)
    os.remove(tmp)


WORKSHEET_ORDER = ["sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
                   "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
                   "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
                   "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
                   "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
                   "legacyDrawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"]
WORKBOOK_ORDER = ["fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets",
                  "functionGroups", "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews",
                  "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects",
                  "extLst"]

# Schema defaults: an attribute holding one may be written or left out.
DEFAULTS = {
    "*": {"count": None, "manualBreakCount": None},
    "sheetProtection": dict(sheet="0", content="0", objects="0", scenarios="0", formatCells="1", formatColumns="1", formatRows="1",
                            insertColumns="1", insertRows="1", insertHyperlinks="1", deleteColumns="1",
                            deleteRows="1", selectLockedCells="0", sort="1", autoFilter="1", pivotTables="1",
                            selectUnlockedCells="0"),
    "scenario": dict(locked="0", hidden="0"), "inputCells": dict(deleted="0", undone="0", numFmtId="0"),
    "filterColumn": dict(hiddenButton="0", showButton="1"), "filters": dict(blank="0", calendarType="none"),
    "top10": dict(top="1", percent="0"), "customFilters": {"and": "0"}, "customFilter": dict(operator="equal"),
    "colorFilter": dict(cellColor="1"),
    "sortState": dict(columnSort="0", caseSensitive="0", sortMethod="none"),
    "sortCondition": dict(descending="0", sortBy="value", iconSet="3Arrows"),
    "dataConsolidate": dict(function="sum", leftLabels="0", topLabels="0", link="0"),
    "customSheetView": dict(scale="100", colorId="64", showPageBreaks="0", showFormulas="0", showGridLines="1",
                            showRowCol="1", outlineSymbols="1", zeroValues="1", fitToPage="0", printArea="0",
                            filter="0", showAutoFilter="0", hiddenRows="0", hiddenColumns="0", state="visible",
                            filterUnique="0", view="normal", showRuler="1"),
    "pane": dict(xSplit="0", ySplit="0", activePane="topLeft", state="split"),
    "selection": dict(pane="topLeft", activeCellId="0"),
    "brk": dict(id="0", min="0", max="0", man="0", pt="0"),
    "printOptions": dict(horizontalCentered="0", verticalCentered="0", headings="0", gridLines="0", gridLinesSet="1"),
    "pageSetup": dict(paperSize="1", scale="100", firstPageNumber="1", fitToWidth="1", fitToHeight="1",
                      pageOrder="downThenOver", orientation="default", usePrinterDefaults="1", blackAndWhite="0",
                      draft="0", cellComments="none", useFirstPageNumber="0", errors="displayed", horizontalDpi="600",
                      verticalDpi="600", copies="1"),
    "headerFooter": dict(differentOddEven="0", differentFirst="0", scaleWithDoc="1", alignWithMargins="1"),
    "phoneticPr": dict(type="fullwidthKatakana", alignment="left"),
    "conditionalFormatting": dict(pivot="0"),
    "cfRule": dict(stopIfTrue="0", aboveAverage="1", percent="0", bottom="0", equalAverage="0", rank="0", stdDev="0",
                   text=""),
    "dataBar": dict(minLength="10", maxLength="90", showValue="1"),
    "iconSet": dict(iconSet="3TrafficLights1", showValue="1", percent="1", reverse="0"), "cfvo": dict(gte="1"),
    "dataValidations": dict(disablePrompts="0"),
    "dataValidation": dict(type="none", errorStyle="stop", imeMode="noControl", operator="between", allowBlank="0",
                           showDropDown="0", showInputMessage="0", showErrorMessage="0"),
    "ignoredError": dict(evalError="0", twoDigitTextYear="0", numberStoredAsText="0", formula="0", formulaRange="0",
                         unlockedFormula="0", emptyCellReference="0", listDataValidation="0", calculatedColumn="0"),
    "cellSmartTag": dict(deleted="0", xmlBased="0"), "webPublishItem": dict(autoRepublish="0"),
    "oleObject": dict(dvAspect="DVASPECT_CONTENT", autoLoad="0"),
    "sheetView": dict(tabSelected="0", zoomScale="100", zoomToFit="0"),
    "sheetPr": dict(published="1"),
    "fileSharing": dict(readOnlyRecommended="0"),
    "workbookProtection": dict(lockStructure="0", lockWindows="0", lockRevision="0"),
    "functionGroups": dict(builtInGroupCount="16"),
    "customWorkbookView": dict(autoUpdate="0", changesSavedWin="0", onlySync="0", personalView="0",
                               includePrintSettings="1", includeHiddenRowCol="1", maximized="0", minimized="0",
                               showHorizontalScroll="1", showVerticalScroll="1", showSheetTabs="1", xWindow="0",
                               yWindow="0", tabRatio="600", showFormulaBar="1", showStatusbar="1",
                               showComments="commIndicator", showObjects="all"),
    "smartTagPr": dict(embed="0", show="all"),
    "webPublishing": dict(css="1", thicket="1", longFileNames="1", vml="0", allowPng="0", targetScreenSize="800x600",
                          dpi="96"),
    "fileRecoveryPr": dict(autoRecover="1", crashSave="0", dataExtractLoad="0", repairLoad="0"),
    "webPublishObject": dict(autoRepublish="0"),
}
REFS = {"sqref", "ref"}


def norm(v):
    v = {"true": "1", "false": "0"}.get(v, v)
    return repr(float(v)) if re.fullmatch(r"-?[0-9]+(\.[0-9]*)?(e-?[0-9]+)?", v) else v


def canonical(e):
    """An element as text with schema defaults dropped, booleans and numbers normalised, areas of one cell
    written as the cell, relationship ids left out."""
    tag = e.tag.split("}")[-1]
    defaults = DEFAULTS.get(tag, {})
    attrs = []
    for k, v in sorted(e.attrib.items()):
        name = k.split("}")[-1]
        if k.startswith("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}") or \
                name in DEFAULTS["*"]:
            continue
        # A password hash is hexadecimal: letter case means nothing, and it is no number.
        v = v.upper() if name.endswith("assword") else norm(v)
        if name in defaults and norm(defaults[name]) == v:
            continue
        if name in REFS:
            v = " ".join(a.split(":")[0] if ":" in a and a.split(":")[0] == a.split(":")[1] else a for a in v.split())
        attrs.append("%s=%s" % (name, v))
    # Empty header and footer texts are no texts.
    inner = "".join(canonical(c) for c in e if tag != "headerFooter" or (c.text or "").strip())
    text = (e.text or "").strip()
    return "<%s %s>%s%s</>" % (tag, " ".join(attrs), text, inner)


def empty(e):
    """An element of defaults only says as much as no element."""
    tag = e.tag.split("}")[-1]
    return canonical(e) == "<%s ></>" % tag


def features(path):
    """Every feature child of the workbook part and of each worksheet part, canonical."""
    import xml.etree.ElementTree as ET
    with zipfile.ZipFile(path) as z:
        book = ET.fromstring(z.read("xl/workbook.xml"))
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels}
        # The file version and OLE size are written from their model defaults when a file has none.
        keep = set(BOOK_FEATURES) - {"extLst", "fileVersion", "oleSize"}
        for c in book:
            if c.tag.split("}")[-1] in keep and not empty(c):
                print("book", canonical(c))
        skip = {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "drawing",
                "legacyDrawing", "legacyDrawingHF", "picture", "tableParts", "extLst", "pageMargins"}
        for s in book.iter("{http://schemas.openxmlformats.org/spreadsheetml/2006/main}sheet"):
            rid = s.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id")
            target = targets[rid].lstrip("/")
            target = target if target.startswith("xl/") else "xl/" + target
            print("sheet", s.get("name"))
            part = ET.fromstring(z.read(target))
            if part.tag.endswith("}chartsheet"):  # every child of a chartsheet but its references
                skip = {"drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "extLst"}
            for c in part:
                tag = c.tag.split("}")[-1]
                if tag not in skip and c.tag.startswith("{http://schemas.openxmlformats.org/spreadsheetml/2006/main}") \
                        and not empty(c):
                    print(" ", canonical(c))
    # And what openpyxl itself makes of them.
    from openpyxl import load_workbook
    wb = load_workbook(path)
    print("security", wb.security.lockStructure if wb.security else None,
          wb.security.workbookHashValue if wb.security else None)
    print("calc", wb.calculation.fullCalcOnLoad)
    for ws in wb.worksheets:
        p = ws.protection
        print("sheet", ws.title, p.sheet, p.password.upper() if p.password else None, p.sort, p.selectLockedCells)
        print(" scenarios", [(s.name, s.user, [(c.r, c.val) for c in s.inputCells]) for s in ws.scenarios.scenario])
        f = ws.auto_filter
        print(" filter", f.ref, [(c.colId, c.filters.filter if c.filters else None,
                                  [(x.operator, x.val) for x in c.customFilters.customFilter] if c.customFilters else None,
                                  c.top10.val if c.top10 else None, c.dynamicFilter.type if c.dynamicFilter else None)
                                 for c in f.filterColumn],
              [(s.ref, s.descending) for s in f.sortState.sortCondition] if f.sortState else None)
        # An attribute left out means its schema default.
        d = lambda v, default: default if v is None else v
        for dv in ws.data_validations.dataValidation:
            print(" validation", dv.type, d(dv.operator, "between"), dv.formula1, dv.formula2, str(dv.sqref),
                  d(dv.errorStyle, "stop"), d(dv.imeMode, "noControl"), bool(dv.showDropDown), dv.errorTitle, dv.error,
                  dv.promptTitle, dv.prompt)
        print(" validations", ws.data_validations.disablePrompts, ws.data_validations.xWindow,
              ws.data_validations.yWindow)
        for cf in ws.conditional_formatting:
            for r in cf.rules:
                print(" cf", cf.sqref, r.type, r.operator, r.formula, r.priority, bool(r.stopIfTrue), d(r.rank, 0),
                      bool(r.bottom), bool(r.percent), r.text or None, r.timePeriod, d(r.aboveAverage, True),
                      bool(r.equalAverage), d(r.stdDev, 0),
                      [(v.type, v.val) for v in r.colorScale.cfvo] if r.colorScale else None,
                      [c.rgb for c in r.colorScale.color] if r.colorScale else None,
                      (r.dataBar.minLength, r.dataBar.maxLength, r.dataBar.showValue, r.dataBar.color.rgb)
                      if r.dataBar else None,
                      (r.iconSet.iconSet, r.iconSet.reverse, r.iconSet.showValue, [v.val for v in r.iconSet.cfvo])
                      if r.iconSet else None)


if __name__ == "__main__":
    # openpyxl's notes on extensions it drops are no part of what it sees.
    import warnings
    warnings.simplefilter("ignore")
    cmd = sys.argv[1]
    {"dump": lambda: dump(sys.argv[2]), "xlrd": lambda: by_xlrd(sys.argv[2]), "count": lambda: count(sys.argv[2]),
     "settings": lambda: settings(sys.argv[2]), "formulas": lambda: formulas(sys.argv[2]),
     "fixtures": lambda: fixtures(sys.argv[2]), "features": lambda: features(sys.argv[2])}[cmd]()
