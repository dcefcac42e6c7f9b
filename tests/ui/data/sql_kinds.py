#!/usr/bin/python3
"""Columns whose later values have other kinds than their sample: each value must load by its own kind.

usage: sql_kinds.py data DATA_FOLDER
  writes DATA_FOLDER/kinds/<collection>.json (Extended JSON, one document a line) for lds-test-mongod.
usage: sql_kinds.py judge ENGINE CASE...
  ENGINE: sqlite, postgres or mariadb; each CASE is SCRIPT|COLLECTIONS|COLUMNS|TIME ZONE: the
  collections (joined by "+") the script was exported from, the table's columns besides "_id" as
  name=type joined by ";" (a name alone: a column without a type, SQLite's, whose values keep their
  own storage class), and the zone of the loading session (empty: the client's). Each case loads the
  script into a fresh table "t" with the engine's command-line client (MariaDB in strict mode), reads
  the rows back through the driver and compares every value with the document it came from.

Every collection begins with 100 documents (the sample) of one kind in each field, or of nulls and
missing fields; the documents after them hold other kinds.
"""
import datetime
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import sql_judge as sj  # noqa: E402

UTC = datetime.timezone.utc
SAMPLE = 100


def at(*parts):
    return datetime.datetime(*parts[:6], parts[6] * 1000 if len(parts) > 6 else 0)


# The later values: dates in and around the hour St. John's and Berlin leave out or repeat, Booleans,
# 64-bit integers beyond 2^53, doubles of every size (integral ones too), texts.
LATER = [
    {"d": at(2021, 3, 28, 1, 30, 0, 123), "b": True, "i": 4611686018427387905, "f": 0.1, "s": "a'b"},
    {"d": at(2021, 3, 14, 5, 30, 0, 0), "b": False, "i": -9223372036854775808, "f": -2.5e-7, "s": "李伟"},
    {"d": at(2021, 10, 31, 0, 30, 0, 999), "b": True, "i": 9007199254740993, "f": 1.7976931348623157e308,
     "s": "null"},
    {"d": at(1970, 1, 1), "b": False, "i": 0, "f": 2.2250738585072014e-308, "s": "2021-03-28"},
    {"d": None, "b": None, "i": None, "f": None, "s": None},
    # integral doubles keep their kind (SQLite's typeof real) beside integers, every digit kept
    {"d": at(2000, 1, 1), "b": True, "i": 3, "f": 2.0, "s": "2.0"},
    {"d": at(2000, 1, 2), "b": False, "i": -3, "f": -123456789012345.0, "s": "3"},
]
FIELDS = ["d", "b", "i", "f", "s"]


def nulls(first_id):
    # Even documents hold nulls, odd ones lack the fields (the first holds them, so they are columns).
    return [dict({"_id": first_id + n}, **({f: None for f in FIELDS} if n % 2 == 0 else {})) for n in range(SAMPLE)]


def later(first_id):
    return [dict({"_id": first_id + n}, **v) for n, v in enumerate(LATER)]


def nulls_then_kinds():
    return nulls(1) + later(SAMPLE + 1)


def dates_then_text():
    sample = [{"_id": n + 1, "v": at(2020, 1, 1 + n % 28, n % 24, 0, 0, n)} for n in range(SAMPLE)]
    return sample + [{"_id": 101, "v": "n/a"}, {"_id": 102, "v": at(2021, 3, 28, 1, 30, 0, 250)},
                     {"_id": 103, "v": "2021-03-28 02:30"}, {"_id": 104, "v": None}]


def texts_then_kinds():
    sample = [{"_id": n + 1, "v": "t%d" % n} for n in range(SAMPLE)]
    values = [42, 1152921504606846979, 1.5, True, False, at(2021, 3, 28, 1, 30, 0, 0), "plain"]
    return sample + [{"_id": SAMPLE + 1 + n, "v": v} for n, v in enumerate(values)]


def only_nulls():
    return nulls(1)


def second_holds_kinds():
    return later(1001)


COLLECTIONS = {"nulls_then_kinds": nulls_then_kinds, "dates_then_text": dates_then_text,
               "texts_then_kinds": texts_then_kinds, "only_nulls": only_nulls,
               "second_holds_kinds": second_holds_kinds}


def ext(value):
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, int):
        return {"$numberLong": str(value)} if abs(value) >= 2 ** 31 else {"$numberInt": str(value)}
    if isinstance(value, float):
        return {"$numberDouble": repr(value)}
    if isinstance(value, datetime.datetime):
        ms = (value - datetime.datetime(1970, 1, 1)) // datetime.timedelta(milliseconds=1)
        return {"$date": {"$numberLong": str(ms)}}
    raise ValueError(value)


def write(folder):
    sj.write_data_set(os.path.join(folder, "kinds"), COLLECTIONS, ext)


# ---- judging

DATE_TEXT = re.compile(r"^(\d{4}-\d\d-\d\d)[ T](\d\d:\d\d:\d\d)(\.\d+)?(\+00)?$")


def date_of_text(text):
    m = DATE_TEXT.match(text)
    if not m:
        return None
    value = datetime.datetime.strptime(m.group(1) + " " + m.group(2), "%Y-%m-%d %H:%M:%S")
    fraction = (m.group(3) or ".0")[1:]
    return value.replace(microsecond=int((fraction + "000000")[:6]))


def same(kind, column_type, got, storage, want):
    """Whether the table holds the document's value; `storage` is SQLite's typeof, else None."""
    if want is None:
        return got is None
    untyped = column_type == ""
    text_column = column_type.upper() in ("TEXT", "LONGTEXT")
    if isinstance(want, bool):
        if untyped:
            return storage == "integer" and got == int(want)
        if text_column:
            return got == ("true" if want else "false") if kind == "postgres" else got == str(int(want))
        return got == want if kind == "postgres" else got == int(want)
    if isinstance(want, int):
        if untyped:
            return storage == "integer" and got == want
        return str(got) == str(want) if text_column else got == want
    if isinstance(want, float):
        if untyped and storage != "real":
            return False
        return got is not None and float(got) == want
    if isinstance(want, datetime.datetime):
        if untyped or text_column:
            return isinstance(got, str) and (untyped is False or storage == "text") and date_of_text(got) == want
        if "TZ" in column_type.upper():
            return got.tzinfo is not None and got == want.replace(tzinfo=UTC)
        return got.tzinfo is None and got == want
    if untyped and storage != "text":
        return False
    return got == want


def judge_case(engine, kind, case):
    script, collections, columns, zone = case.split("|")
    types = [(c.split("=", 1) + [""])[:2] for c in columns.split(";")]
    sj.fresh_table(engine, "_id BIGINT PRIMARY KEY, " + ", ".join('%s %s' % (name, t) for name, t in types))
    sj.load_script(engine, kind, script, zone)
    names = [name for name, _ in types]
    select = ", ".join(("typeof(%s), %s" % (n, n)) if kind == "sqlite" else ("NULL, %s" % n) for n in names)
    got = {row[0]: row[1:] for row in engine.rows("SELECT _id, %s FROM t ORDER BY _id" % select)}
    want = {}
    for c in collections.split("+"):
        for d in COLLECTIONS[c]():
            want[d["_id"]] = d
    problems = []
    if sorted(got) != sorted(want):
        problems.append("ids %s, expected %s" % (sorted(got), sorted(want)))
    for i, d in sorted(want.items()):
        if i not in got:
            continue
        for n, (name, column_type) in enumerate(types):
            storage, value = got[i][2 * n], got[i][2 * n + 1]
            if not same(kind, column_type, value, storage, d.get(name)):
                problems.append("_id %d %s: got %r (%s), expected %r" % (i, name, value, storage, d.get(name)))
    if problems:
        raise sj.JudgeError("; ".join(problems[:20]))


def strict(engine, kind):
    if kind == "mariadb":
        # Strict: a value a column cannot take fails the script instead of loading as something else.
        engine.execute("SET GLOBAL sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ENGINE_SUBSTITUTION'")


if __name__ == "__main__":
    sys.exit(sj.data_set_main(__doc__, write, judge_case, "lds_sql_kinds_", strict))
