#!/usr/bin/python3
"""Makes mask_cases_libreoffice.tsv: for each (number format, value) the text LibreOffice shows.

A workbook holding the formats and values is written with openpyxl, converted to CSV by
LibreOffice headless with the cells saved as shown, and the shown texts are kept beside their
format and value. Run it again after changing CASES:  python3 make_mask_cases.py
"""
import csv
import os
import subprocess
import sys
import tempfile

import openpyxl

CASES = [
    ("0.00", 1234.5),
    ("0.00", -2.0),
    ("#,##0.00", -1234.5),
    ("#,##0.00", 0.5),
    ("#,##0", 1234567.891),
    ("#,##0,", 2345678.0),
    ("0,", 1234567.0),
    ("0%", 0.25),
    ("0.0%", 0.1234),
    ("0", 2.5),
    ("0", -2.5),
    ("00000", 123.0),
    ("000-0000", 1234567.0),
    ("#", 0.0),
    ("0.0#", 1.5),
    ("0.000", 0.6666666666666666),
    ("0.0", 0.05),
    ("0.00E+00", 12345.678),
    ("0.00E+00", 0.00012345),
    ("0.00E+00", -98765.0),
    ("0.000E+00", 1e308),
    ("##0.0E+0", 12345.0),
    ("[Black]0.00;[Red]-0.00", -2.0),
    ("[Red]0.00", 7.0),
    ("0;-0;", 0.0),
    ("0;-0;\\-", 0.0),
    ("0.00;(0.00)", -3.5),
    ("#,##0.00_);(#,##0.00)", -1234.5),
    ("#,##0.00_);(#,##0.00)", 1234.5),
    ("General", 1.5),
    ("General", -0.1),
    ("general", 123456789012.0),
    ('"Total: "0.00', 5.0),
    ('0.00" kg"', 3.25),
    ("$#,##0.00", 1234.5),
    ("[$$-409]#,##0.00", 1234.5),
    ('#,##0.00 "EUR"', 1000000.0),
    ("#,##0", 1e308),
    ("yyyy-mm-dd", 45000.0),
    ("yyyy-mm-dd hh:mm", 45000.75),
    ("dd/mm/yyyy", 45000.5),
    ("d-mmm-yy", 45000.0),
    ("mmmm d, yyyy", 45000.0),
    ("dddd", 45000.0),
    ("ddd dd mmm yyyy", 45000.0),
    ("mmmmm", 45000.0),
    ("yy", 45000.0),
    ("hh:mm AM/PM", 0.5 + 5 / 1440),
    ("hh:mm AM/PM", 30 / 1440),
    ("h:mm:ss", 0.75),
    ("[h]:mm:ss", 1.5),
    ("[Black][h]:mm:ss", 1.5),
    ("[h]:mm:ss", 0.8125),
    ("[h]:mm", 1.5),
    ("[h]:mm", 0.8125),
    ("[mm]:ss", 0.1),
    ("mm:ss", 0.0125),
    ("hh:mm:ss.00", 0.5 + 1.23 / 86400),
    ("[$-409]mmmm d, yyyy", 45000.0),
    ("[$-409]h:mm AM/PM", 0.75),
    ("m/d/yy h:mm", 45000.25),
    ("yyyy-mm-dd", -1.0),
    ("yyyy-mm-dd", 3000000.0),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        book = openpyxl.Workbook()
        sheet = book.active
        for row, (fmt, value) in enumerate(CASES, start=1):
            cell = sheet.cell(row=row, column=1, value=value)
            cell.number_format = fmt
        src = os.path.join(tmp, "masks.xlsx")
        book.save(src)
        profile = "file://" + os.path.join(tmp, "profile")
        subprocess.run(
            ["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
             'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true', "--outdir", tmp, src],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(tmp, "masks.csv"), newline="", encoding="utf-8") as f:
            shown = [r[0] if r else "" for r in csv.reader(f)]
    if len(shown) != len(CASES):
        sys.exit(f"LibreOffice gave {len(shown)} rows for {len(CASES)} cases")
    with open(os.path.join(here, "mask_cases_libreoffice.tsv"), "w", encoding="utf-8", newline="\n") as out:
        out.write("format\tvalue\tshown\n")
        for (fmt, value), text in zip(CASES, shown):
            out.write(f"{fmt}\t{value!r}\t{text}\n")


if __name__ == "__main__":
    main()
