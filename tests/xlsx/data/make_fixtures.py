#!/usr/bin/python3
"""Makes workbooks with styles, rich text, merged cells, validations, conditional formats, hyperlinks and
awkward strings, as openpyxl and xlsxwriter write them. Usage: make_fixtures.py <folder>"""
import os
import sys

STRINGS = [" abc", "abc ", "line\n", "a_x0041_b", "\x01ctl", "x" * 5000, "\U0001F600"]
# openpyxl refuses control characters, and writes "_x0041_" unprotected, which the standard reads as "A".
OPENPYXL_CANNOT = ["a_x0041_b", "\x01ctl"]


def by_openpyxl(path):
    from openpyxl import Workbook
    from openpyxl.formatting.rule import CellIsRule
    from openpyxl.styles import Border, Font, PatternFill, Side
    from openpyxl.worksheet.datavalidation import DataValidation
    wb = Workbook()
    ws = wb.active
    ws.title = "Strings"
    for i, s in enumerate(STRINGS, 1):
        if s in OPENPYXL_CANNOT:
            continue
        ws.cell(row=i, column=1, value=s)
    data = wb.create_sheet("Data")
    thin = Side(style="thin")
    data["A1"] = "bold"
    data["A1"].font = Font(bold=True, underline="double", color="FFFF0000")
    data["B1"] = 1234.5678
    data["B1"].number_format = "#,##0.00"
    data["C1"] = 0.25
    data["C1"].number_format = "0%"
    data["A2"] = "boxed"
    data["A2"].border = Border(left=thin, right=thin, top=thin, bottom=thin)
    data["A2"].fill = PatternFill("solid", fgColor="FFFFFF00")
    data["B2"] = "=B1*2"
    data["A3"] = "merged"
    data.merge_cells("A3:C3")
    data["A4"] = "link"
    data["A4"].hyperlink = "https://example.com/a?b=1&c=2"
    data["B4"] = "inside"
    data["B4"].hyperlink = "#Strings!A1"
    dv = DataValidation(type="list", formula1='"yes,no"', allow_blank=True)
    data.add_data_validation(dv)
    dv.add("D1:D5")
    data.conditional_formatting.add("B1:B5", CellIsRule(operator="greaterThan", formula=["100"],
                                                        fill=PatternFill("solid", fgColor="FF00FF00")))
    data.column_dimensions["A"].width = 20
    data.freeze_panes = "A2"
    data.auto_filter.ref = "A1:C4"
    wb.save(path)


def by_xlsxwriter(path):
    import xlsxwriter
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Strings")
    for i, s in enumerate(STRINGS):
        ws.write_string(i, 0, s)
    data = wb.add_worksheet("Data")
    bold = wb.add_format({"bold": True, "underline": 2, "font_color": "#FF0000"})
    money = wb.add_format({"num_format": "#,##0.00", "border": 1, "pattern": 1, "bg_color": "#FFFF00"})
    italic = wb.add_format({"italic": True})
    data.write("A1", "bold", bold)
    data.write("B1", 1234.5678, money)
    data.write_rich_string("A2", "plain ", bold, "bold", " and ", italic, "italic")
    data.write_formula("B2", "=B1*2", None, 2469.1356)
    data.merge_range("A3:C3", "merged", bold)
    data.write_url("A4", "https://example.com/a?b=1&c=2", string="link")
    data.write_url("B4", "internal:Strings!A1", string="inside")
    data.data_validation("D1:D5", {"validate": "list", "source": ["yes", "no"]})
    data.conditional_format("B1:B5", {"type": "cell", "criteria": ">", "value": 100, "format": bold})
    data.set_column("A:A", 20)
    data.freeze_panes(1, 0)
    data.autofilter("A1:C4")
    wb.define_name("Total", "=Data!$B$1")
    wb.close()


if __name__ == "__main__":
    folder = sys.argv[1]
    by_openpyxl(os.path.join(folder, "openpyxl.xlsx"))
    by_xlsxwriter(os.path.join(folder, "xlsxwriter.xlsx"))
