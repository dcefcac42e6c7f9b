#!/usr/bin/python3
"""Values that SQL scripts must load exactly, whatever the loading session's time zone: UTC dates in
and around the spring-forward hour, NaN, the infinities, negative zero and U+0000 inside strings;
dates at and beyond the years each database's dates hold; upserts into a table with more columns.

usage: sql_values.py data DATA_FOLDER
  writes DATA_FOLDER/values/<collection>.json (Extended JSON, one document a line) for lds-test-mongod.
usage: sql_values.py judge ENGINE CASE...
  ENGINE: sqlite, postgres or mariadb; each CASE is SCRIPT,COLLECTION,COLUMN TYPE,TIME ZONE (an empty
  zone leaves the client's). Each case loads the script (its table "t": _id and one value column "v")
  with the engine's command-line client into a fresh table of that column type, then reads the rows
  back through the driver and compares every value with the document it came from.
usage: sql_values.py upsert ENGINE SCRIPT
  loads the upsert script of the collection "people" twice into a table "t" that holds rows before
  it and a column "extra" the script does not write, keyed by "_id": the rows it names are updated
  in place (their "extra" kept), the others inserted once; into a table without a unique key on
  "_id" SQLite's script stops at its first statement, leaving the table as it was.

What each dialect cannot hold is expected as the README says: PostgreSQL leaves U+0000 out of texts;
SQLite and MariaDB load a negative zero as 0 and refuse NaN and the infinities (the records go to the
rejected-rows file, so they are not in the table). Far dates: PostgreSQL holds 4714-11-24 BC to
294276, MariaDB 0001 to 9999; SQLite keeps every date as its text; the records of the others are in
the rejected-rows file.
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


class FarDate:
    """A date as milliseconds since 1970 (UTC): Python's dates end with years 1 and 9999."""

    def __init__(self, ms):
        self.ms = ms

    def text(self):
        """"yyyy-mm-dd hh:mm:ss.zzz", year 0 being 1 BC; a year beyond four digits or below 0 as it is."""
        days, rest = divmod(self.ms, 86400000)
        # days to the proleptic Gregorian calendar, by eras of 400 years
        z = days + 719468
        era = z // 146097
        doe = z - era * 146097
        yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
        doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
        mp = (5 * doy + 2) // 153
        day = doy - (153 * mp + 2) // 5 + 1
        month = mp + 3 if mp < 10 else mp - 9
        year = yoe + era * 400 + (1 if month <= 2 else 0)
        return "%04d-%02d-%02d %02d:%02d:%02d.%03d" % (year, month, day, rest // 3600000, rest // 60000 % 60,
                                                        rest // 1000 % 60, rest % 1000)


# Dates at the ends of what each database's dates hold (ids in the C++ test's table of rejected rows).
FAR_DATES = [-210866803200001,  # 4714-11-23 23:59:59.999 BC, the instant before PostgreSQL's first
             -210866803200000,  # 4714-11-24 BC
             -63517780800000,  # 0044-03-15 12:00 BC
             -62135596800001,  # year 0 (1 BC), its last instant
             -62135596800000,  # 0001-01-01
             -59011459200001,  # 0099-12-31 23:59:59.999, before Access's first
             -59011459200000,  # 0100-01-01
             253402300799999,  # 9999-12-31 23:59:59.999
             253402300800000,  # 10000-01-01
             9007199222400000,  # 287396-10-12, the last day of the dates a BSON reader takes (2^53 ms)
             1616895000250]  # 2021-03-28 01:30:00.250


def far_dates():
    return [{"_id": i + 1, "v": FarDate(ms)} for i, ms in enumerate(FAR_DATES)]


def people():
    return [{"_id": 1, "name": "O'Brien, a", "age": 21}, {"_id": 2, "name": "b", "age": 22},
            {"_id": 3, "name": "c", "age": 23}]


COLLECTIONS = {"dates": dates, "doubles": doubles, "nuls": nuls, "far_dates": far_dates, "people": people}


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
    if isinstance(value, FarDate):
        return {"$date": {"$numberLong": str(value.ms)}}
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


def far_dates_held(kind):
    """id -> what the table gives back of each date the engine holds: PostgreSQL the milliseconds
    since 1970 (the instant of timestamptz, the wall time of timestamp), the others the text."""
    out = {}
    for d in far_dates():
        v = d["v"]
        if kind == "postgres" and -210866803200000 <= v.ms < 9224318016000000:
            out[d["_id"]] = v.ms
        elif kind == "mariadb" and -62135596800000 <= v.ms < 253402300800000:
            out[d["_id"]] = v.text()
        elif kind == "sqlite":
            out[d["_id"]] = v.text()
    return out


def judge_case(engine, kind, case):
    script, collection, column_type, zone = case.split(",")
    sj.fresh_table(engine, "_id BIGINT PRIMARY KEY, v %s" % column_type)
    sj.load_script(engine, kind, script, zone)
    if collection == "far_dates":
        # Python's dates cannot hold them: the database gives them as numbers or texts.
        value = {"postgres": "(extract(epoch FROM v) * 1000)::bigint", "mariadb": "CAST(v AS CHAR)"}.get(kind, "v")
        got = dict(engine.rows("SELECT _id, %s FROM t ORDER BY _id" % value))
        want = far_dates_held(kind)
        if got != want:
            raise sj.JudgeError("got %r, expected %r" % (got, want))
        return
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


def judge_upsert(kind, script):
    text = "LONGTEXT" if kind == "mariadb" else "TEXT"
    before = [(1, "old", 99, "KEEP ME"), (2, "old 2", 98, "KEEP 2")]

    def load(engine, keyed):
        engine.execute("DROP TABLE IF EXISTS t")
        engine.execute("CREATE TABLE t (age BIGINT, _id BIGINT%s, name %s, extra %s)" %
                       (" PRIMARY KEY" if keyed else "", text, text))
        for row in before:
            engine.execute("INSERT INTO t (_id, name, age, extra) VALUES (%s)" % ", ".join([engine.placeholder] * 4),
                           row)
        return [sj.run_script_in_zone(engine, kind, script, "") for _ in (1, 2)]

    def rows(engine):
        return [tuple(r) for r in engine.rows("SELECT _id, name, age, extra FROM t ORDER BY _id, extra")]

    def one(engine, case):
        for code, out, err in load(engine, True):
            if code or err.strip():
                raise sj.JudgeError("the script failed (exit %d): %s%s" % (code, out[:2000], err[:2000]))
        extra = {1: "KEEP ME", 2: "KEEP 2"}
        want = [(p["_id"], p["name"], p["age"], extra.get(p["_id"])) for p in people()]
        if rows(engine) != want:
            raise sj.JudgeError("got %r, expected %r" % (rows(engine), want))
        if kind != "sqlite":
            return
        # Without a unique key on _id the conflict has nothing to find: SQLite refuses the statement.
        code, out, err = load(engine, False)[0]
        if code == 0 or "ON CONFLICT clause does not match any PRIMARY KEY or UNIQUE constraint" not in err:
            raise sj.JudgeError("a table without a unique key: exit %d, %s%s" % (code, out, err))
        if rows(engine) != sorted((r[0], r[1], r[2], r[3]) for r in before):
            raise sj.JudgeError("a table without a unique key was changed: %r" % rows(engine))

    return sj.judge_each(kind, [script], one, "lds_sql_upsert_")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "upsert":
        sys.exit(judge_upsert(sys.argv[2], sys.argv[3]))
    sys.exit(sj.data_set_main(__doc__, write, judge_case, "lds_sql_values_"))
