#!/usr/bin/env python3
"""Writes XLSTemplateData.cpp: the streams of the empty workbook every new XLS file starts from.

The workbook stream is built record by record and the two document-summary property sets field by field,
so each byte of the generated arrays is named here. Run it again after a change and commit both files.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def w(*values):
    return b"".join(struct.pack("<H", v) for v in values)


def dw(*values):
    return b"".join(struct.pack("<I", v) for v in values)


records = []  # (name, bytes of the whole record)


def rec(name, rid, data=b""):
    records.append((name, struct.pack("<HH", rid, len(data)) + data))


def offset():
    return sum(len(r) for _, r in records)


# ---- workbook globals
rec("BOF globals", 0x0809, w(0x0600, 0x0005, 4307, 1996) + dw(0xC1, 6))
rec("INTERFACEHDR", 0x00E1, w(1200))
rec("MMS", 0x00C1, w(0))
rec("INTERFACEEND", 0x00E2)
rec("WRITEACCESS (no user name)", 0x005C, w(0) + b"\x00" + b" " * 109)
rec("CODEPAGE", 0x0042, w(1200))
rec("DSF", 0x0161, w(0))
rec("TABID", 0x013D, w(1))
rec("FNGROUPCOUNT", 0x009C, w(14))
rec("WINDOWPROTECT", 0x0019, w(0))
rec("PROTECT", 0x0012, w(0))
rec("PASSWORD", 0x0013, w(0))
rec("PROT4REV", 0x01AF, w(0))
rec("PROT4REVPASS", 0x01BC, w(0))
rec("WINDOW1", 0x003D, w(360, 135, 27795, 12840, 0x38, 0, 0, 1, 600))
rec("BACKUP", 0x0040, w(0))
rec("HIDEOBJ", 0x008D, w(0))
rec("DATEMODE", 0x0022, w(0))
rec("PRECISION", 0x000E, w(1))
rec("REFRESHALL", 0x01B7, w(0))
rec("BOOKBOOL", 0x00DA, w(0))
arial = "Arial".encode("utf-16-le")
for i in range(4):
    # height, options, colour, weight, escapement, underline, family, character set, 0, name
    rec("FONT %d Arial 10" % i, 0x0031, w(200, 0, 0x7FFF, 400, 0) + bytes([0, 0, 0, 0, 5, 1]) + arial)
formats = [
    (5, '#,##0\\ "kr";\\-#,##0\\ "kr"'),
    (6, '#,##0\\ "kr";[Red]\\-#,##0\\ "kr"'),
    (7, '#,##0.00\\ "kr";\\-#,##0.00\\ "kr"'),
    (8, '#,##0.00\\ "kr";[Red]\\-#,##0.00\\ "kr"'),
    (42, '_-* #,##0\\ "kr"_-;\\-* #,##0\\ "kr"_-;_-* "-"\\ "kr"_-;_-@_-'),
    (41, '_-* #,##0\\ _k_r_-;\\-* #,##0\\ _k_r_-;_-* "-"\\ _k_r_-;_-@_-'),
    (44, '_-* #,##0.00\\ "kr"_-;\\-* #,##0.00\\ "kr"_-;_-* "-"??\\ "kr"_-;_-@_-'),
    (43, '_-* #,##0.00\\ _k_r_-;\\-* #,##0.00\\ _k_r_-;_-* "-"??\\ _k_r_-;_-@_-'),
]
for fid, text in formats:
    rec("FORMAT %d" % fid, 0x041E, w(fid, len(text)) + b"\x00" + text.encode("latin-1"))
# XF: font, format, type word, used attributes; alignment byte 0x20 (bottom), no borders, fill word 0x20C0
xfs = [(0, 0, 0xFFF5, 0x00)] + [(1, 0, 0xFFF5, 0xF4)] * 2 + [(2, 0, 0xFFF5, 0xF4)] * 2
xfs += [(0, 0, 0xFFF5, 0xF4)] * 10 + [(0, 0, 0x0001, 0x00)]
xfs += [(1, 43, 0xFFF5, 0xF8), (1, 41, 0xFFF5, 0xF8), (1, 44, 0xFFF5, 0xF8), (1, 42, 0xFFF5, 0xF8), (1, 9, 0xFFF5, 0xF8)]
assert len(xfs) == 21
for i, (font, fmt, typ, used) in enumerate(xfs):
    rec("XF %d" % i, 0x00E0, w(font, fmt, typ) + bytes([0x20, 0, 0, used]) + w(0, 0) + dw(0) + w(0x20C0))
for data in ("10 80 03 FF", "11 80 06 FF", "12 80 04 FF", "13 80 07 FF", "00 80 00 FF", "14 80 05 FF"):
    rec("STYLE built-in", 0x0293, bytes.fromhex(data))
rec("USESELFS", 0x0160, w(1))
SHEET_OFFSET = 2444
rec("BOUNDSHEET Sheet1", 0x0085, dw(SHEET_OFFSET) + bytes([0, 0, 6, 0]) + b"Sheet1")
rec("COUNTRY", 0x008C, w(1, 46))
rec("SST (empty)", 0x00FC, dw(0, 0))
rec("EXTSST (bucket size 8, no entries)", 0x00FF, w(8) + bytes(1016))
rec("EOF globals", 0x000A)
assert offset() == SHEET_OFFSET, offset()

# ---- sheet "Sheet1"
DEFCOLWIDTH_POS = 2628
rec("BOF worksheet", 0x0809, w(0x0600, 0x0010, 4307, 1996) + dw(0xC1, 6))
rec("INDEX", 0x020B, dw(0, 0, 0, DEFCOLWIDTH_POS))
rec("CALCMODE", 0x000D, w(1))
rec("CALCCOUNT", 0x000C, w(100))
rec("REFMODE", 0x000F, w(1))
rec("ITERATION", 0x0011, w(0))
rec("DELTA", 0x0010, struct.pack("<d", 0.001))
rec("SAVERECALC", 0x005F, w(1))
rec("PRINTHEADERS", 0x002A, w(0))
rec("PRINTGRIDLINES", 0x002B, w(0))
rec("GRIDSET", 0x0082, w(1))
rec("GUTS", 0x0080, w(0, 0, 0, 0))
rec("DEFAULTROWHEIGHT", 0x0225, w(0, 255))
rec("WSBOOL", 0x0081, w(0x04C1))
rec("HEADER", 0x0014)
rec("FOOTER", 0x0015)
rec("HCENTER", 0x0083, w(0))
rec("VCENTER", 0x0084, w(0))
# paper, scale, first page, fit width, fit height, flags 4 (no printer settings: resolutions and copies unused)
rec("SETUP", 0x00A1, w(0, 255, 1, 1, 1, 4, 0, 0) + struct.pack("<dd", 0.5, 0.5) + w(0))
assert offset() == DEFCOLWIDTH_POS, offset()
rec("DEFCOLWIDTH", 0x0055, w(8))
rec("DIMENSIONS", 0x0200, dw(0, 0) + w(0, 0, 0))
rec("WINDOW2", 0x023E, w(0x06B6, 0, 0) + dw(64) + w(0, 0) + dw(0))
rec("SELECTION", 0x001D, bytes([3]) + w(0, 0, 0, 1) + w(0, 0) + bytes([0, 0]))
rec("EOF worksheet", 0x000A)
assert offset() == 2697, offset()

# ---- property sets


def lpstr(text):
    raw = text.encode("cp1252") + b"\x00"
    return dw(0x1E, len(raw)) + raw + bytes(-len(raw) % 4)


def section(props):
    """props: (id, typed value bytes); returns the section with its size, count and offset table."""
    table, body = b"", b""
    start = 8 + 8 * len(props)
    for pid, value in props:
        table += dw(pid, start + len(body))
        body += value
    return dw(8 + len(table) + len(body), len(props)) + table + body


def property_set(sections):
    head = w(0xFFFE, 0) + dw(0x00020106) + bytes(16) + dw(len(sections))
    at = len(head) + 20 * len(sections)
    out, tail = head, b""
    for fmtid, data in sections:
        out += fmtid + dw(at + len(tail))
        tail += data
    return out + tail


def guid(text):
    import uuid

    return uuid.UUID(text).bytes_le


CP = dw(2) + w(1252, 0)  # VT_I2 1252
summary = property_set([(guid("F29F85E0-4FF9-1068-AB91-08002B27B3D9"), section([
    (1, CP),
    (4, lpstr(" " * 12)),
    (8, lpstr(" " * 12)),
    (18, lpstr("Microsoft Excel")),
    (12, dw(0x40) + struct.pack("<Q", 130081846990000000)),  # created 2013-03-19 16:38:19 UTC
    (19, dw(3, 0)),
]))])
false = dw(0x0B) + w(0, 0)
titles = dw(0x101E, 1) + lpstr("Sheet1")[4:]
pairs = dw(0x100C, 2) + lpstr("Worksheets") + dw(3, 1)
user_guid = "{EAA468BE-3186-4B13-A95C-02487998B44D}".encode("utf-16-le") + b"\x00\x00"
dictionary = dw(1, 2, 10) + b"_PID_GUID\x00"
doc_summary = property_set([
    (guid("D5CDD502-2E9C-101B-9397-08002B2CF9AE"), section([
        (1, CP), (15, lpstr("Microsoft Corporation")), (23, dw(3, 528490)), (11, false), (16, false),
        (19, false), (22, false), (13, titles), (12, pairs)])),
    (guid("D5CDD505-2E9C-101B-9397-08002B2CF9AE"), section([
        (0, dictionary + bytes(-len(dictionary) % 4)), (1, CP),
        (2, dw(0x41, len(user_guid)) + user_guid + bytes(-len(user_guid) % 4))])),
])
assert len(summary) == 48 + 156, len(summary)
assert len(doc_summary) == 284 + 152, len(doc_summary)


def array(name, chunks):
    lines = ["const uint8_t %s[] = {" % name]
    for label, data in chunks:
        lines.append("    // " + label)
        for i in range(0, len(data), 16):
            lines.append("    " + " ".join("0x%02X," % b for b in data[i:i + 16]))
    lines.append("};")
    return "\n".join(lines)


out = """// Generated by make_xls_template.py: the streams of the built-in empty workbook. Do not edit.
#include "xls/XLSTemplate.h"

namespace lds {

// clang-format off
%s

%s

%s
// clang-format on

std::string_view XLSTemplateWorkbookStream() { return {reinterpret_cast<const char*>(kWorkbook), sizeof kWorkbook}; }
std::string_view XLSTemplateSummaryStream() { return {reinterpret_cast<const char*>(kSummary), sizeof kSummary}; }
std::string_view XLSTemplateDocSummaryStream() {
  return {reinterpret_cast<const char*>(kDocSummary), sizeof kDocSummary};
}

}  // namespace lds
""" % (array("kWorkbook", records), array("kSummary", [("SummaryInformation", summary)]),
       array("kDocSummary", [("DocumentSummaryInformation", doc_summary)]))
with open(os.path.join(here, "XLSTemplateData.cpp"), "w") as f:
    f.write(out)
