#!/usr/bin/env python3
"""Makes the small .xls fixtures of the XLS container tests (run once; the files are committed).

xlwt.xls: written by python's xlwt. libreoffice.xls: a CSV converted by LibreOffice (headless, with a
throw-away profile); it also holds CompObj, Ole and the two summary information streams.
libreoffice_formulas.xls: a flat OpenDocument sheet with formulas filled down, converted by LibreOffice,
which writes them as shared formulas.
"""
import os
import shutil
import subprocess
import struct
import tempfile

import xlwt

here = os.path.dirname(os.path.abspath(__file__))

wb = xlwt.Workbook()
ws = wb.add_sheet("Data")
for r in range(20):
    ws.write(r, 0, "row %d" % r)
    ws.write(r, 1, r * 1.5)
wb.add_sheet("Second").write(0, 0, "x")
wb.save(os.path.join(here, "xlwt.xls"))

tmp = tempfile.mkdtemp()
try:
    csv = os.path.join(tmp, "libreoffice.csv")
    with open(csv, "w") as f:
        for r in range(20):
            f.write("row %d,%g\n" % (r, r * 1.5))
    subprocess.run(["soffice", "-env:UserInstallation=file://" + tmp + "/profile", "--headless",
                    "--convert-to", "xls", "--outdir", tmp, csv], check=True, capture_output=True)
    shutil.copy(os.path.join(tmp, "libreoffice.xls"), os.path.join(here, "libreoffice.xls"))
    rows = []
    for r in range(1, 11):
        rows.append('<table:table-row><table:table-cell office:value-type="float" office:value="%d"/>'
                    '<table:table-cell table:formula="of:=[.A%d]*2" office:value-type="float" office:value="%d"/>'
                    '<table:table-cell table:formula="of:=[.B%d]+[.A%d]" office:value-type="float" '
                    'office:value="%d"/></table:table-row>' % (r, r, 2 * r, r, r, 3 * r))
    rows.append('<table:table-row><table:table-cell office:value-type="string"><text:p>caf\u00e9</text:p>'
                '</table:table-cell><table:table-cell table:formula="of:=1/0" office:value-type="float" '
                'office:value="0"/><table:table-cell table:formula="of:=1&lt;2" office:value-type="boolean" '
                'office:boolean-value="true"/></table:table-row>')
    fods = os.path.join(tmp, "libreoffice_formulas.fods")
    with open(fods, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
                'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" '
                'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body>'
                '<office:spreadsheet><table:table table:name="Formulas">' + "".join(rows) +
                '</table:table></office:spreadsheet></office:body></office:document>')
    subprocess.run(["soffice", "-env:UserInstallation=file://" + tmp + "/profile", "--headless",
                    "--convert-to", "xls", "--outdir", tmp, fods], check=True, capture_output=True)
    shutil.copy(os.path.join(tmp, "libreoffice_formulas.xls"), os.path.join(here, "libreoffice_formulas.xls"))
finally:
    shutil.rmtree(tmp)

# Damaged workbooks replayed by the fuzz replay tests (data/fuzz/cfb).
fuzz = os.path.join(here, "..", "fuzz", "cfb")
with open(os.path.join(here, "libreoffice.xls"), "rb") as f:
    good = bytearray(f.read())


def u32(b, off):
    return struct.unpack_from("<I", b, off)[0]


def save(name, data):
    with open(os.path.join(fuzz, name), "wb") as f:
        f.write(bytes(data))


first_dir = u32(good, 48)
dir_off = 512 + first_dir * 512
fat_off = 512 + u32(good, 76) * 512
save("truncated_inside_fat.xls", good[:1500])
b = bytearray(good)
struct.pack_into("<I", b, dir_off + 76, 0)  # the root's child is the root again
save("directory_cycle.xls", b)
b = bytearray(good)
struct.pack_into("<I", b, fat_off + 4 * first_dir, first_dir)  # the directory chain loops on itself
save("fat_chain_loop.xls", b)
b = bytearray(good)
struct.pack_into("<H", b, 30, 16)  # a sector shift of 16
save("bad_sector_shift.xls", b)
