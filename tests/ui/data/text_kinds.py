#!/usr/bin/python3
"""Columns whose later values are of another kind than their sample's (the first 100 documents):
each value must reach delimited text and JSON as its own kind.

usage: text_kinds.py data DATA_FOLDER
  writes DATA_FOLDER/kinds/<collection>.json (Extended JSON, one document a line) for lds-test-mongod.
usage: text_kinds.py csv FILE COLLECTIONS DELIMITER QUOTED_NUMBERS REPLACE_CRLF
  reads the file with python's csv (the delimiter "TAB" a tab); with QUOTED_NUMBERS 0 it reads with
  QUOTE_NONNUMERIC, so every bare field must be a number and every quoted one a text: integers and
  doubles bare, every other value quoted. Checks the count of records and of fields in each, and
  every value. REPLACE_CRLF 1: each line break (CR LF, LF or CR) of a text is one blank.
usage: text_kinds.py json FILE COLLECTIONS LAYOUT
  reads the file of the layout with python's json and checks every value's JSON kind.
COLLECTIONS: comma-separated, in the order of the run (the first makes the header).
"""
import csv
import datetime
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402

SAMPLE = 100
TEXTS = ["a,b", 'say "hi"', "tab\there", "two\r\nlines", "lf\nonly", 'all,\t"\r\nof them', "plain"]
# Integral doubles (2.0, with every digit, and one written with an exponent) beside integers: JSON
# keeps each kind, also inside documents and arrays; delimited text writes a double's fewest digits.
OTHERS = [42, 2 ** 40, 1.5, True, False, datetime.datetime(2021, 3, 28, 1, 30, 0, 123000),
          {"a": 1, "b": "x,y", "f": 2.0}, [1, "x", 2.0, -0.0], 2.0, 3, -123456789012345.0, 1e300]
MISSING = object()


def collections():
    """name -> its documents, with _ids that no other collection uses."""
    kinds = {
        # numbers, then texts that hold the delimiter, a quote, a tab, line breaks; then numbers again
        "numbers_then_texts": list(range(1, SAMPLE + 1)) + TEXTS + [7, 2.5],
        # texts, then every other kind and texts again
        "texts_then_others": ["t%d" % i for i in range(SAMPLE)] + OTHERS + TEXTS,
        # nulls and missing fields, then every other kind
        "nulls_then_others": [None, MISSING] * (SAMPLE // 2) + OTHERS + TEXTS,
        # a .uls run: the first collection holds the field only as null, the second alone holds its kinds
        "only_nulls": [None, None, None],
        "later_kinds": [None] + OTHERS + TEXTS,
    }
    out = {}
    for n, (name, values) in enumerate(kinds.items()):
        out[name] = [dict({"_id": 1000 * (n + 1) + i}, **({} if v is MISSING else {"v": v}))
                     for i, v in enumerate(values)]
    return out


def ext(value, int64=False):
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, int):
        return {"$numberLong" if int64 or value >= 2 ** 31 else "$numberInt": str(value)}
    if isinstance(value, float):
        return {"$numberDouble": repr(value)}
    if isinstance(value, datetime.datetime):
        return {"$date": {"$numberLong": str((value - datetime.datetime(1970, 1, 1)) //
                                             datetime.timedelta(milliseconds=1))}}
    if isinstance(value, dict):
        return {k: ext(v) for k, v in value.items()}
    return [ext(v) for v in value]


def write(folder):
    db = os.path.join(folder, "kinds")
    os.makedirs(db, exist_ok=True)
    for name, docs in collections().items():
        with open(os.path.join(db, name + ".json"), "w", encoding="utf-8") as f:
            for d in docs:
                f.write(json.dumps(ext(d)) + "\n")


class Fail(Exception):
    pass


def documents(names):
    every = collections()
    return [d for n in names.split(",") for d in every[n]]


def text_of(v):
    """The text of a value in delimited text."""
    if v is MISSING or v is None:
        return "null"
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (v.microsecond // 1000)
    if isinstance(v, list):
        return json.dumps(v, separators=(",", ":"))
    if isinstance(v, float):
        # the fewest digits: an integral double has no point there, a large one an exponent
        if v.is_integer() and abs(v) < 1e15:
            return str(int(v))
        mantissa, _, exponent = repr(v).partition("e")
        return mantissa + ("E%d" % int(exponent) if exponent else "")
    return str(v)


def same_json(got, want):
    """Equal with every JSON kind: an integer is no double, inside documents and arrays too."""
    if type(got) is not type(want):
        return False
    if isinstance(want, dict):
        return got.keys() == want.keys() and all(same_json(got[k], want[k]) for k in want)
    if isinstance(want, list):
        return len(got) == len(want) and all(same_json(g, w) for g, w in zip(got, want))
    if isinstance(want, float) and want == 0:
        return str(got) == str(want)  # the sign of a zero
    return got == want


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def judge_csv(path, names, delimiter, quoted_numbers, replace):
    docs = documents(names)
    delimiter = "\t" if delimiter == "TAB" else delimiter

    def read(quoting):
        return file_readers.csv_rows(path, delimiter=delimiter, quoting=quoting)

    rows = read(csv.QUOTE_MINIMAL)
    if len(rows) != len(docs) + 1:
        raise Fail("%d records, expected %d" % (len(rows), len(docs) + 1))
    for r, (row, doc) in enumerate(zip(rows[1:], docs)):
        if len(row) != 2:
            raise Fail("record %d (_id %d): %d fields, expected 2: %r" % (r + 1, doc["_id"], len(row), row))
    quoting = csv.QUOTE_MINIMAL if quoted_numbers == "1" else csv.QUOTE_NONNUMERIC
    if quoting == csv.QUOTE_NONNUMERIC:
        try:
            rows = read(quoting)
        except ValueError as e:
            raise Fail("a bare field is no number: %s" % e)
    header = rows[0]
    if sorted(header) != ["_id", "v"]:
        raise Fail("header %r" % header)
    for r, (row, doc) in enumerate(zip(rows[1:], docs)):
        where = "record %d (_id %d)" % (r + 1, doc["_id"])
        for name, got in zip(header, row):
            want = doc.get(name, MISSING)
            if quoting == csv.QUOTE_NONNUMERIC and is_number(want):
                ok = isinstance(got, float) and got == want
            elif isinstance(want, (dict, list)):
                ok = isinstance(got, str) and same_json(json.loads(got), want)
            else:
                text = text_of(want)
                if replace == "1" and isinstance(want, str):
                    text = re.sub("\r\n|\r|\n", " ", text)
                ok = isinstance(got, str) and got == text
            if not ok:
                raise Fail("%s, %s: %r, expected %r" % (where, name, got, want))


def json_records(path, layout):
    layouts = {"Array With Name": "named", "Array Without Name": "array", "One By One": "objects"}
    with open(path, encoding="utf-8") as f:
        return file_readers.json_records(f.read(), layouts.get(layout, "lines"))


def judge_json(path, names, layout):
    docs = documents(names)
    records = json_records(path, layout)
    if len(records) != len(docs):
        raise Fail("%d records, expected %d" % (len(records), len(docs)))
    for r, (got, doc) in enumerate(zip(records, docs)):
        for name in ("_id", "v"):
            want, value = doc.get(name, MISSING), got.get(name, MISSING)
            if want is MISSING or want is None:
                ok = value is None
            elif isinstance(want, datetime.datetime):
                ok = value == text_of(want)
            else:
                ok = same_json(value, want)
            if not ok:
                raise Fail("record %d (_id %d), %s: %r, expected %r" % (r + 1, doc["_id"], name, value, want))


def main(argv):
    try:
        if argv[1] == "data":
            write(argv[2])
        elif argv[1] == "csv":
            judge_csv(*argv[2:])
        elif argv[1] == "json":
            judge_json(*argv[2:])
        else:
            sys.exit(__doc__)
    except Fail as e:
        print("%s: %s" % (argv[2], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
