#!/usr/bin/env python3
"""Makes the small .xls fixtures of the XLS container tests (run once; the files are committed).

xlwt.xls: written by python's xlwt. libreoffice.xls: a CSV converted by LibreOffice (headless, with a
throw-away profile); it also holds CompObj, Ole and the two summary information streams.
"""
import os
import shutil
import subprocess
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
