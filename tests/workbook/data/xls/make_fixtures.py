#!/usr/bin/env python3
"""Makes the small .xls fixtures of the XLS container tests (run once; the files are committed).

xlwt.xls: written by python's xlwt. libreoffice.xls: a CSV converted by LibreOffice (headless, with a
throw-away profile); it also holds CompObj, Ole and the two summary information streams.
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
