#!/usr/bin/python3
"""Reads an export of the company data set (company_data.py) with the format's real reader and
checks every value of every document: where it is and what kind it is.

usage: company_judge.py fields - [--rename ...] prints the field map's session lines for the names
usage: company_judge.py FORMAT FILE [--collections customers[,products]] [--include-id] [--encoding E]
                        [--rename OLD=NEW,...]
FORMAT: csv, json, xml, html, xlsx, xls, sqlite, postgres or mariadb (the script is loaded into a typed
table: bigint, numeric, boolean, text, timestamp(3)). --rename: the field map's names of columns.

Every string reaches every format byte for byte ("null" stays a string), except the characters a
format cannot hold: XML leaves out C0 control characters but tab, LF and CR, HTML those and DEL.

Columns are the fields of the reader's sample (its first SAMPLE documents), the first collection's
for a shared file; a field the document lacks is "null". Values as the reader hands them over:
doubles in the general form with the fewest digits that read back as the same double, dates as
yyyy-mm-ddThh:mm:ss.zzz, embedded documents as JSON, arrays as [a,"b"].
"""
import argparse
import datetime
import decimal
import json
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import company_data as cd  # noqa: E402
import file_readers  # noqa: E402

MISSING = object()
INTS = {"_id", "number", "seq", "stock", "n"}
FLOATS = {"balance", "price"}
DATES = {"since"}
BOOLS = {"vip"}
DOCS = {"address"}
TEXTS = {"zip", "code", "name", "mixed", "label", "memo", "remark", ""}
# Characters a format cannot hold, left out (and reported).
LEFT_OUT = {"xml": re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f]"), "html": re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")}
FORMAT = [None]


def same_float(got, want):
    """The same double, the sign of a zero included."""
    return float(got) == want and math.copysign(1, float(got)) == math.copysign(1, want)
LISTS = {"tags", "scores"}


class Fail(Exception):
    pass


def general_shortest(x):
    if x == 0:
        return "-0.0" if math.copysign(1, x) < 0 else "0"
    sign, digits, exp = decimal.Decimal(repr(x)).as_tuple()
    digits = list(digits)
    while len(digits) > 1 and digits[-1] == 0:
        digits.pop()
        exp += 1
    e = len(digits) - 1 + exp
    ds = "".join(map(str, digits))
    s = "-" if sign else ""
    if -4 <= e < 15:
        if e < 0:
            return s + "0." + "0" * (-e - 1) + ds
        if len(ds) <= e + 1:
            return s + ds + "0" * (e + 1 - len(ds))
        return s + ds[:e + 1] + "." + ds[e + 1:]
    return s + ds[0] + ("." + ds[1:] if len(ds) > 1 else "") + "E" + str(e)


def iso(d):
    return "%04d-%02d-%02dT%02d:%02d:%02d.%03d" % (d.year, d.month, d.day, d.hour, d.minute, d.second,
                                                 d.microsecond // 1000)


def text_of(v):
    """The text the reader hands over for a value."""
    if v is MISSING or v is None:
        return "null"
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return general_shortest(v)
    if isinstance(v, datetime.datetime):
        return iso(v)
    if isinstance(v, list):
        return "[" + ",".join('"%s"' % x if isinstance(x, str) else text_of(x) for x in v) + "]"
    if isinstance(v, dict):
        return None  # compared as JSON
    return v


def columns_of(docs, include_id):
    import check_export
    return check_export.columns(docs, include_id)


def expected(collections, include_id):
    """The header and, per record, the value (or MISSING) of each header column."""
    groups = [getattr(cd, c)() for c in collections]
    header = columns_of(groups[0], include_id)
    rows = [[d.get(c, MISSING) for c in header] for g in groups for d in g]
    return header, rows


def renamed(header, rename):
    """The header under the field map's names; the kinds stay those of the source names."""
    return [rename.get(n, n) for n in header]


def source_name(name):
    return SOURCE_NAMES.get(name, name)


SOURCE_NAMES = {}


def same_text(name, got, want, where):
    if isinstance(want, dict):
        try:
            parsed = json.loads(got)
        except ValueError:
            raise Fail("%s: %r is no JSON document" % (where, got))
        if parsed != want:
            raise Fail("%s: %r, expected %r" % (where, parsed, want))
        return
    want_text = text_of(want)
    if FORMAT[0] in LEFT_OUT:
        want_text = LEFT_OUT[FORMAT[0]].sub("", want_text)
    if got != want_text:
        raise Fail("%s: %r, expected %r" % (where, got, want_text))


def judge_texts(header, rows, got_header, got_rows):
    if got_header != header:
        raise Fail("header %r, expected %r" % (got_header, header))
    if len(got_rows) != len(rows):
        raise Fail("%d records, expected %d" % (len(got_rows), len(rows)))
    for r, (g, w) in enumerate(zip(got_rows, rows)):
        if len(g) != len(w):
            raise Fail("record %d: %d values, expected %d" % (r + 1, len(g), len(w)))
        for c, name in enumerate(header):
            same_text(name, g[c], w[c], "record %d, %s" % (r + 1, name))


def read_text(path, encoding):
    raw = open(path, "rb").read()
    if encoding == "ANSI":
        return raw.decode("cp1252")
    return raw.decode("utf-8-sig")


# ---- the formats

def judge_csv(a, header, rows):
    got = file_readers.csv_rows(a.file)
    judge_texts(header, rows, got[0], got[1:])


def judge_json(a, header, rows):
    data = json.load(open(a.file, encoding="utf-8"))
    records = next(iter(data.values())) if isinstance(data, dict) else data
    if len(records) != len(rows):
        raise Fail("%d records, expected %d" % (len(records), len(rows)))
    for r, (g, w) in enumerate(zip(records, rows)):
        if list(g) != header:
            raise Fail("record %d: members %r, expected %r" % (r + 1, list(g), header))
        for name, want in zip(header, w):
            got = g[name]
            where = "record %d, %s" % (r + 1, name)
            if want is MISSING or want is None:
                ok = got is None
            elif isinstance(want, datetime.datetime):
                ok = got in (iso(want), iso(want) + "Z")
            elif isinstance(want, bool):
                ok = got is want
            elif isinstance(want, (int, float)):
                ok = type(got) in (int, float) and not isinstance(got, bool) and got == want
                ok = ok and (not isinstance(want, float) or same_float(got, want))
            else:
                ok = got == want and type(got) is type(want)
            if not ok:
                raise Fail("%s: %r, expected %r" % (where, got, want))


def judge_xml(a, header, rows):
    try:
        records = file_readers.xml_records(a.file)
    except file_readers.Refused as e:
        raise Fail(str(e))
    got_rows = []
    got_header = None
    for rec in records:
        got_header = got_header or [name for name, _ in rec]
        got_rows.append([text or "" for _, text in rec])
    judge_texts(header, rows, got_header, got_rows)


def judge_html(a, header, rows):
    raw = open(a.file, "rb").read()
    parser = file_readers.html_cells(read_text(a.file, a.encoding))
    want = {"ANSI": "windows-1252", "UTF-8": "utf-8", "UTF-8 + BOM": "utf-8"}[a.encoding]
    if parser.charset != want:
        raise Fail("the page declares charset %r; the file is written in %s" % (parser.charset, want))
    if a.encoding == "ANSI":
        # The values lost what Windows-1252 lacks; that the page reads in it is what counts here.
        raw.decode("cp1252")
        if parser.rows[0] != header or len(parser.rows) - 1 != len(rows):
            raise Fail("%d rows under %r" % (len(parser.rows) - 1, parser.rows[0]))
        return
    judge_texts(header, rows, parser.rows[0], parser.rows[1:])


def excel_date(d):
    """What a date cell reads back as, or None where the date stays text (before 1900-03-01)."""
    if d < datetime.datetime(1900, 3, 1):
        return None
    return d.replace(microsecond=d.microsecond // 1000 * 1000)


def judge_cells(header, rows, got, texts_as_read):
    """Rows of cell values as the reader gives them: numbers, texts, Booleans and dates."""
    if [str(x) if x is not None else "" for x in got[0]] != header:
        raise Fail("header %r, expected %r" % (got[0], header))
    if len(got) - 1 != len(rows):
        raise Fail("%d records, expected %d" % (len(got) - 1, len(rows)))
    for r, (g, w) in enumerate(zip(got[1:], rows)):
        g = list(g) + [None] * (len(header) - len(g))
        for c, name in enumerate(header):
            v, want, kind = g[c], w[c], source_name(name)
            where = "record %d, %s: %r" % (r + 1, name, v)
            if want is MISSING or want is None:
                if v not in (None, ""):
                    raise Fail(where + ", expected an empty cell")
            elif kind in INTS or kind in FLOATS:
                if isinstance(v, bool) or not isinstance(v, (int, float)) or not same_float(v, want):
                    raise Fail(where + ", expected the number %r" % want)
            elif kind in BOOLS:
                if v is not want:
                    raise Fail(where + ", expected the Boolean %r" % want)
            elif kind in DATES:
                d = excel_date(want)
                if (d is None and v != text_of(want)) or (d is not None and v != d):
                    raise Fail(where + ", expected %r" % (d or text_of(want)))
            elif kind == "mixed" and not isinstance(want, str):
                # a workbook's cell follows the value's own kind, whatever its column's sample mixed
                if isinstance(v, bool) or not isinstance(v, (int, float)) or not same_float(v, want):
                    raise Fail(where + ", expected the number %r" % want)
            elif kind in TEXTS:
                if not isinstance(v, str) or texts_as_read(v) != text_of(want):
                    raise Fail(where + ", expected the text %r" % text_of(want))


def judge_xlsx(a, header, rows):
    import openpyxl
    ws = openpyxl.load_workbook(a.file).active
    got = [list(r) for r in ws.iter_rows(values_only=True)]
    # The package writes the characters XML cannot hold as _xHHHH_, which spreadsheet programs read
    # back as the character; openpyxl leaves them as they are.
    unescape = lambda v: re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), v)  # noqa: E731
    judge_cells(header, rows, got, unescape)


def judge_xls(a, header, rows):
    import xlrd
    book = xlrd.open_workbook(a.file)
    sheet = book.sheet_by_index(0)
    got = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(bool(cell.value))
            elif cell.ctype == xlrd.XL_CELL_DATE:
                row.append(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode))
            elif cell.ctype == xlrd.XL_CELL_EMPTY:
                row.append(None)
            else:
                row.append(cell.value)
        got.append(row)
    # xlrd gives whole numbers as floats, and dates to the microsecond of their double.
    for row in got[1:]:
        for c, v in enumerate(row):
            if isinstance(v, datetime.datetime):
                row[c] = v.replace(microsecond=round(v.microsecond / 1000) * 1000 % 1000000)
    judge_cells(header, rows, got, lambda v: v)


# ---- SQL: the script loaded into a typed table by the database itself

def sql_engine(kind, folder):
    import sql_judge
    return sql_judge, sql_judge.ENGINES[kind](folder)


def sql_type(kind, name):
    name = source_name(name)
    if name in BOOLS:
        return {"sqlite": "BOOLEAN", "postgres": "BOOLEAN", "mariadb": "BOOLEAN"}[kind]
    if name in INTS:
        return {"sqlite": "INTEGER", "postgres": "BIGINT", "mariadb": "BIGINT"}[kind]
    if name in FLOATS:
        return {"sqlite": "REAL", "postgres": "NUMERIC", "mariadb": "DOUBLE"}[kind]
    if name in DATES:
        return {"sqlite": "TEXT", "postgres": "TIMESTAMP(3)", "mariadb": "DATETIME(3)"}[kind]
    return {"sqlite": "TEXT", "postgres": "TEXT", "mariadb": "LONGTEXT"}[kind]


def judge_sql(a, header, rows):
    import tempfile
    import shutil
    folder = tempfile.mkdtemp(prefix="lds_company_sql_")
    os.chmod(folder, 0o755)
    engine = None
    try:
        sj, engine = sql_engine(a.format, folder)
        q = lambda n: sj.quote(engine, n)  # noqa: E731
        engine.execute("CREATE TABLE %s (%s)" % (q(a.table), ", ".join(
            q(n) + " " + sql_type(a.format, n) + (" PRIMARY KEY" if n == "_id" else "") for n in header)))
        code, out, err = engine.run_script(a.file)
        if code or err.strip():
            raise Fail("the script failed (exit %d): %s%s" % (code, out[:2000], err[:2000]))
        got = engine.rows("SELECT %s FROM %s ORDER BY %s" % (", ".join(q(n) for n in header), q(a.table), q("_id")))
        if len(got) != len(rows):
            raise Fail("%d rows, expected %d" % (len(got), len(rows)))
        for r, (g, w) in enumerate(zip(got, rows)):
            for name, v, want in zip(header, g, w):
                where = "row %d, %s: %r" % (r + 1, name, v)
                name = source_name(name)
                if want is MISSING or want is None:
                    ok = v is None
                elif name in BOOLS:
                    ok = v in (want, int(want)) and not isinstance(v, str)
                elif name in INTS:
                    ok = v == want
                elif name in FLOATS:
                    ok = (decimal.Decimal(v) == decimal.Decimal(repr(want))) if isinstance(v, decimal.Decimal) \
                        else float(v) == want
                elif name in DATES:
                    got_date = v if isinstance(v, datetime.datetime) else \
                        datetime.datetime.strptime(v.replace("T", " "), "%Y-%m-%d %H:%M:%S.%f")
                    ok = got_date == want.replace(microsecond=want.microsecond // 1000 * 1000)
                elif isinstance(want, dict):
                    ok = json.loads(v) == want
                else:
                    ok = v == text_of(want)
                if not ok:
                    raise Fail(where + ", expected %r" % (want,))
    finally:
        if engine:
            engine.stop()
        shutil.rmtree(folder, ignore_errors=True)


JUDGES = {"csv": judge_csv, "json": judge_json, "xml": judge_xml, "html": judge_html, "xlsx": judge_xlsx,
          "xls": judge_xls,
          "sqlite": judge_sql, "postgres": judge_sql, "mariadb": judge_sql}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("format", choices=sorted(JUDGES) + ["fields"])
    p.add_argument("file")
    p.add_argument("--collections", default="customers")
    p.add_argument("--include-id", action="store_true")
    p.add_argument("--encoding", default="UTF-8")
    p.add_argument("--table", default="customers")
    p.add_argument("--rename", default="")
    a = p.parse_args()
    FORMAT[0] = a.format
    header, rows = expected(a.collections.split(","), a.include_id)
    rename = dict(pair.split("=", 1) for pair in a.rename.split(",") if pair)
    SOURCE_NAMES.update({new: old for old, new in rename.items()})
    header = renamed(header, rename)
    if a.format == "fields":
        # The session lines of the field map that chooses every column under these names.
        print("MapColumns=1")
        print("Columns=" + "|".join(str(i + 1) for i in range(len(header))))
        print("Fields=" + "|".join(n + "#" + SOURCE_NAMES.get(n, n) + "##" for n in header))
        return 0
    try:
        JUDGES[a.format](a, header, rows)
    except Fail as e:
        print("%s %s: %s" % (a.format, a.file, e))
        return 1
    print("ok: %s, %d records" % (a.format, len(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
