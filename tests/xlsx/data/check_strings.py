#!/usr/bin/python3
"""Checks that column A of the first sheet holds the awkward strings exactly.

Usage: check_strings.py <maker> openpyxl <file.xlsx> | <maker> csv <file.csv>
The maker (openpyxl or xlsxwriter) made the original workbook; openpyxl could not write every string.
openpyxl shows the escape of a control character as its text (it does so for the files other writers
make too), so "\\x01ctl" is expected as "_x0001_ctl" there; LibreOffice decodes it."""
import csv
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from make_fixtures import OPENPYXL_CANNOT, STRINGS  # noqa: E402


def main():
    maker, mode, path = sys.argv[1:4]
    strings = [None if maker == "openpyxl" and s in OPENPYXL_CANNOT else s for s in STRINGS]
    if mode == "openpyxl":
        import openpyxl
        ws = openpyxl.load_workbook(path).worksheets[0]
        got = [ws.cell(row=i, column=1).value for i in range(1, len(strings) + 1)]
        want = [s.replace("\x01", "_x0001_") if s else s for s in strings]
    else:
        with open(path, newline="", encoding="utf-8") as f:
            got = [r[0] if r and r[0] else None for r in csv.reader(f)][:len(strings)]
        want = strings
    bad = [(w, g) for w, g in zip(want, got) if w != g]
    if len(got) < len(want) or bad:
        print("differ:", [((w or "")[:20], (g or "")[:20]) for w, g in bad], len(got))
        sys.exit(1)
    print("OK")


if __name__ == "__main__":
    main()
