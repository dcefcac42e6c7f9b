#!/usr/bin/python3
"""Judges a workbook written back through the element classes against the one it was read from.

Usage: check_roundtrip.py <original.xlsx> <written.xlsx>
openpyxl must see the same cells, styles, merged cells, validations, conditional formats, hyperlinks,
columns and names; the worksheet and workbook parts must keep every child element of the original, in
the schema's order (those the element classes model may drop when they hold only defaults); rich-text runs of the shared strings must stay. Prints what differs; exit 1 then."""
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"

# Child order of CT_Worksheet and CT_Workbook (ECMA-376 Part 1, sml.xsd).
WORKSHEET = ["sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
             "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
             "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
             "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
             "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
             "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts",
             "extLst"]
WORKBOOK = ["fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets",
            "functionGroups", "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews",
            "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects",
            "extLst"]

# Children the element classes model: written when they hold anything but defaults, so an element of
# defaults only may go (openpyxl's comparison judges them). Every other child must stay.
MODELLED = {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
            "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews",
            "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
            "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
            "ignoredErrors", "smartTags", "oleObjects", "controls", "webPublishItems", "fileVersion", "fileSharing", "workbookPr",
            "workbookProtection", "bookViews", "sheets", "functionGroups", "definedNames", "calcPr", "oleSize",
            "customWorkbookViews", "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr",
            "webPublishObjects"}

problems = []


def color(c):
    return None if c is None else (c.type, c.rgb if c.type == "rgb" else c.theme if c.type == "theme" else c.indexed,
                                   c.tint)


def style(cell):
    f, b, fill, a = cell.font, cell.border, cell.fill, cell.alignment
    # An attribute at its default may be written or left out: flags compare as booleans.
    return (cell.number_format, f.name, f.sz, bool(f.b), bool(f.i), f.u, bool(f.strike), color(f.color),
            fill.fill_type, color(fill.fgColor) if fill.fill_type else None,
            tuple((s.style, color(s.color)) if s and s.style else None for s in (b.left, b.right, b.top, b.bottom)),
            a.horizontal, a.vertical, bool(a.wrap_text), bool(cell.protection.locked))


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = {"names": sorted((n.name, n.attr_text) for n in wb.defined_names.definedName)}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None or c.has_style:
                    link = c.hyperlink
                    cells[c.coordinate] = (c.value, c.data_type, style(c),
                                           (link.target, link.location) if link else None)
        out[ws.title] = {
            "cells": cells,
            "merged": sorted(str(r) for r in ws.merged_cells.ranges),
            "validations": sorted((str(v.sqref), v.type, v.formula1) for v in ws.data_validations.dataValidation),
            "conditional": sorted((str(cf.sqref), tuple((r.type, r.operator, tuple(r.formula)) for r in cf.rules))
                                  for cf in ws.conditional_formatting),
            "columns": sorted((k, d.width) for k, d in ws.column_dimensions.items() if d.customWidth),
            "freeze": ws.freeze_panes,
            "filter": ws.auto_filter.ref,
        }
    return out


def children(z, name):
    return [e.tag.split("}")[-1] for e in ET.fromstring(z.read(name))]


def check_order(names, schema, part):
    last = -1
    for n in names:
        if n in schema:
            i = schema.index(n)
            if i < last:
                problems.append("%s: %s out of schema order in %s" % (part, n, names))
            last = i


def main():
    original, written = sys.argv[1:3]
    a, b = dump(original), dump(written)
    for key in sorted(set(a) | set(b)):
        if a.get(key) != b.get(key):
            if isinstance(a.get(key), dict) and isinstance(b.get(key), dict):
                for k in sorted(set(a[key]) | set(b[key])):
                    va, vb = a[key].get(k), b[key].get(k)
                    if va == vb:
                        continue
                    if isinstance(va, dict) and isinstance(vb, dict):
                        for c in sorted(set(va) | set(vb)):
                            if va.get(c) != vb.get(c):
                                problems.append("%s %s %s: %r != %r" % (key, k, c, va.get(c), vb.get(c)))
                    else:
                        problems.append("%s %s: %r != %r" % (key, k, va, vb))
            else:
                problems.append("%s: %r != %r" % (key, a.get(key), b.get(key)))
    za, zb = zipfile.ZipFile(original), zipfile.ZipFile(written)
    for name in za.namelist():
        if name.startswith("xl/worksheets/") and name.endswith(".xml") or name == "xl/workbook.xml":
            ca, cb = children(za, name), children(zb, name)
            check_order(cb, WORKBOOK if name == "xl/workbook.xml" else WORKSHEET, name)
            if sorted(n for n in ca if n not in MODELLED) != sorted(n for n in cb if n not in MODELLED):
                problems.append("%s: children %s became %s" % (name, ca, cb))
        if name == "xl/sharedStrings.xml":
            ra = len(ET.fromstring(za.read(name)).findall(".//%sr" % MAIN))
            rb = len(ET.fromstring(zb.read(name)).findall(".//%sr" % MAIN))
            if ra != rb:
                problems.append("%s: %d rich-text runs became %d" % (name, ra, rb))
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("OK")


if __name__ == "__main__":
    main()
