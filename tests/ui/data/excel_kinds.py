#!/usr/bin/python3
"""Columns whose later values have another kind than their sample, exported to workbooks: each value
must reach the sheet as the cell of its own kind, whatever the first 100 documents held.

usage: excel_kinds.py data DATA_FOLDER
  writes DATA_FOLDER/kinds/<collection>.json (Extended JSON, one document a line) for lds-test-mongod.
usage: excel_kinds.py judge BOOK SHEET COLLECTION...
  reads the sheet (openpyxl for .xlsx, xlrd for .xls) and compares the cell of column "v" of each row
  with the value of the document of its _id in the collections: a date is a date cell, a Boolean a
  Boolean cell, an integer or a double a number cell of that value, a string a text cell of that text,
  a null or a missing field no cell. Prints one line per cell that differs; exits 1 when one does.
"""
import datetime
import json
import os
import sys


class Long(int):
    """An integer stored as a BSON int64 (a plain int is an int32)."""


MISSING = object()
SAMPLE = 100


def later():
    """The values after the sample: every kind, and texts that look like other kinds."""
    return [datetime.datetime(2021, 3, 28, 1, 30, 0, 123000), datetime.datetime(2024, 2, 29), True, False,
            Long(1099511627776), Long(-5), 7, 2.5, -0.125, "text", "2021-03-28T01:30:00.123", "42", "true",
            None, MISSING]


def nulls():
    return [None if i % 2 else MISSING for i in range(SAMPLE)] + later()


def mixed():
    return [i if i % 2 else "n%d" % i for i in range(SAMPLE)] + later()


def texts():
    return ["t%d" % i for i in range(SAMPLE)] + later()


def dates():
    return [datetime.datetime(2020, 1, 1) + datetime.timedelta(days=i) for i in range(SAMPLE)] + later()


def numbers():
    return [Long(i * 1000) for i in range(SAMPLE)] + later()


def uls_first():
    return [None, MISSING, None]


def uls_second():
    return later()


COLLECTIONS = {"nulls": nulls, "mixed": mixed, "texts": texts, "dates": dates, "numbers": numbers,
               "uls_first": uls_first, "uls_second": uls_second}


def ids(name):
    """_ids follow on across the collections of the .uls, so rows name their document."""
    first = 1 + (len(uls_first()) if name == "uls_second" else 0)
    return [(first + i, v) for i, v in enumerate(COLLECTIONS[name]())]


def ext(value):
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, Long):
        return {"$numberLong": str(int(value))}
    if isinstance(value, float):
        return {"$numberDouble": repr(value)}
    if isinstance(value, datetime.datetime):
        ms = (value - datetime.datetime(1970, 1, 1)) // datetime.timedelta(milliseconds=1)
        return {"$date": {"$numberLong": str(ms)}}
    return value


def write(folder):
    db = os.path.join(folder, "kinds")
    os.makedirs(db, exist_ok=True)
    for name in COLLECTIONS:
        with open(os.path.join(db, name + ".json"), "w", encoding="utf-8") as f:
            for i, v in ids(name):
                doc = {"_id": i} if v is MISSING else {"_id": i, "v": ext(v)}
                f.write(json.dumps(doc) + "\n")


def expected(value):
    if value is None or value is MISSING:
        return ("none", None)
    if isinstance(value, bool):
        return ("bool", value)
    if isinstance(value, (int, float)):
        return ("number", float(value))
    if isinstance(value, datetime.datetime):
        return ("date", value)
    return ("text", value)


def to_ms(value):
    """A date read back, to the millisecond the serial date holds."""
    us = round(value.microsecond / 1000) * 1000
    return value.replace(microsecond=0) + datetime.timedelta(microseconds=us)


def xlsx_cells(book, sheet):
    from openpyxl import load_workbook
    ws = load_workbook(book)[sheet]
    rows = list(ws.iter_rows())
    head = [c.value for c in rows[0]]
    out = {}
    for row in rows[1:]:
        cell = dict(zip(head, row))
        v = cell.get("v")
        if v is None or v.value is None:
            got = ("none", None)
        elif v.data_type == "b":
            got = ("bool", v.value)
        elif v.is_date:
            got = ("date", to_ms(v.value))
        elif v.data_type == "n":
            got = ("number", float(v.value))
        elif v.data_type == "s":
            got = ("text", v.value)
        else:
            got = ("type " + v.data_type, v.value)
        out[int(cell["_id"].value)] = got
    return out


def xls_cells(book, sheet):
    import xlrd
    wb = xlrd.open_workbook(book)
    sh = wb.sheet_by_name(sheet)
    head = [sh.cell_value(0, c) for c in range(sh.ncols)]
    col = head.index("v")
    out = {}
    for r in range(1, sh.nrows):
        cell = sh.cell(r, col)
        kind = cell.ctype
        if kind in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
            got = ("none", None)
        elif kind == xlrd.XL_CELL_BOOLEAN:
            got = ("bool", bool(cell.value))
        elif kind == xlrd.XL_CELL_DATE:
            got = ("date", to_ms(xlrd.xldate.xldate_as_datetime(cell.value, wb.datemode)))
        elif kind == xlrd.XL_CELL_NUMBER:
            got = ("number", float(cell.value))
        elif kind == xlrd.XL_CELL_TEXT:
            got = ("text", cell.value)
        else:
            got = ("ctype %d" % kind, cell.value)
        out[int(sh.cell_value(r, head.index("_id")))] = got
    return out


def judge(book, sheet, collections):
    with open(book, "rb") as f:
        zipped = f.read(4) == b"PK\x03\x04"
    got = (xlsx_cells if zipped else xls_cells)(book, sheet)
    want = {i: expected(v) for name in collections for i, v in ids(name)}
    problems = []
    if sorted(got) != sorted(want):
        problems.append("rows of _ids %s, expected %s" % (sorted(got), sorted(want)))
    for i, w in sorted(want.items()):
        if i in got and got[i] != w:
            problems.append("_id %d: %r, expected %r" % (i, got[i], w))
    for p in problems:
        print(p)
    return 1 if problems else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "data":
        write(sys.argv[2])
        return 0
    if len(sys.argv) >= 5 and sys.argv[1] == "judge":
        return judge(sys.argv[2], sys.argv[3], sys.argv[4:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
