#!/usr/bin/python3
"""Values that SQL scripts must load exactly, whatever the loading session's time zone: UTC dates in
and around the spring-forward hour, NaN, the infinities, negative zero and U+0000 inside strings.

usage: sql_values.py data DATA_FOLDER
  writes DATA_FOLDER/values/<collection>.json (Extended JSON, one document a line) for lds-test-mongod.
usage: sql_values.py judge ENGINE CASE...
  ENGINE: sqlite, postgres or mariadb; each CASE is SCRIPT,COLLECTION,COLUMN TYPE,TIME ZONE (an empty
  zone leaves the client's). Each case loads the script (its table "t": _id and one value column "v")
  with the engine's command-line client into a fresh table of that column type, then reads the rows
  back through the driver and compares every value with the document it came from.

What each dialect cannot hold is expected as the README says: PostgreSQL leaves U+0000 out of texts;
SQLite and MariaDB load a negative zero as 0 and refuse NaN and the infinities (the records go to the
rejected-rows file, so they are not in the table).
"""
import datetime
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import sql_judge as sj  # noqa: E402

UTC = datetime.timezone.utc


def dates():
    # Berlin's spring-forward gap is 02:00-03:00 local (01:00-02:00 UTC) on 2021-03-28; its fall-back
    # hour repeats 02:00-03:00 local (00:00-01:00 UTC) on 2021-10-31.
    at = [(2021, 3, 28, 2, 30, 0, 0), (2021, 3, 28, 1, 30, 0, 250), (2021, 3, 28, 0, 59, 59, 999),
          (2021, 10, 31, 0, 30, 0, 0), (2021, 10, 31, 1, 30, 0, 0), (1, 1, 1, 0, 0, 0, 0),
          (1970, 1, 1, 0, 0, 0, 0), (2024, 2, 29, 23, 59, 59, 999), (9999, 12, 31, 23, 59, 59, 999)]
    return [{"_id": i + 1, "v": datetime.datetime(*a[:6], a[6] * 1000)} for i, a in enumerate(at)]


def doubles():
    values = [1.5, -0.0, float("nan"), float("inf"), float("-inf"), 0.0, -2.5e-7, 1.7976931348623157e308]
    return [{"_id": i + 1, "v": v} for i, v in enumerate(values)]


def nuls():
    values = ["\x00start", "mid\x00dle", "end\x00", "\x00", "a\r\n\x00\nb\x00\x00c", "plain", "quote'\x00\\"]
    return [{"_id": i + 1, "v": v} for i, v in enumerate(values)]


COLLECTIONS = {"dates": dates, "doubles": doubles, "nuls": nuls}


def ext(value):
    if isinstance(value, int):
        return {"$numberLong": str(value)}
    if isinstance(value, float):
        text = "NaN" if math.isnan(value) else "Infinity" if value == math.inf else \
            "-Infinity" if value == -math.inf else repr(value)
        return {"$numberDouble": text}
    if isinstance(value, datetime.datetime):
        ms = (value - datetime.datetime(1970, 1, 1)) // datetime.timedelta(milliseconds=1)
        return {"$date": {"$numberLong": str(ms)}}
    return value


def write(folder):
    sj.write_data_set(os.path.join(folder, "values"), COLLECTIONS, ext)


# ---- judging

def expected(engine, collection):
    """id -> the value the table must hold; records the dialect refuses are left out."""
    out = {}
    for d in COLLECTIONS[collection]():
        v = d["v"]
        if isinstance(v, float) and engine != "postgres":
            if not math.isfinite(v):
                continue
            v = abs(v) if v == 0 else v  # no negative zero in their doubles
        if isinstance(v, str) and engine == "postgres":
            v = v.replace("\x00", "")
        out[d["_id"]] = v
    return out


def same(got, want, column_type):
    if isinstance(want, float):
        if got is None:
            return False
        got = float(got)
        if math.isnan(want):
            return math.isnan(got)
        return got == want and math.copysign(1, got) == math.copysign(1, want)
    if isinstance(want, datetime.datetime):
        if isinstance(got, str):
            got = datetime.datetime.strptime(got.replace("T", " "), "%Y-%m-%d %H:%M:%S.%f")
        if "tz" in column_type.lower():
            # the same instant: the column holds it whatever zone the session shows it in
            return got.tzinfo is not None and got == want.replace(tzinfo=UTC)
        return got.tzinfo is None and got == want
    return got == want


def judge_case(engine, kind, case):
    script, collection, column_type, zone = case.split(",")
    sj.fresh_table(engine, "_id BIGINT PRIMARY KEY, v %s" % column_type)
    sj.load_script(engine, kind, script, zone)
    got = dict(engine.rows("SELECT _id, v FROM t ORDER BY _id"))
    want = expected(kind, collection)
    problems = []
    if sorted(got) != sorted(want):
        problems.append("ids %s, expected %s" % (sorted(got), sorted(want)))
    for i, w in want.items():
        if i in got and not same(got[i], w, column_type):
            problems.append("_id %d: got %r, expected %r" % (i, got[i], w))
    if problems:
        raise sj.JudgeError("; ".join(problems))


if __name__ == "__main__":
    sys.exit(sj.data_set_main(__doc__, write, judge_case, "lds_sql_values_"))
