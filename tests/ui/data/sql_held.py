#!/usr/bin/python3
"""Update and upsert scripts of collections that lack a chosen field: a collection none of whose
documents holds "city" (it was renamed "town") is refused and its destination keeps the previous
script; one whose documents hold it but for one writes that one's null alone.

usage: sql_held.py data DATA_FOLDER
  writes DATA_FOLDER/held/{people,few,gaps,rekeyed,wide}.json (Extended JSON, one document a line) for lds-test-mongod:
  people (12 documents, more than the sample) and few (3) hold "town" in place of "city"; gaps holds
  "city" but in its second document; rekeyed holds "ref" in place of the key "code"; wide holds one document of 2,000 fields beside its _id.
usage: sql_held.py judge ENGINE CASE...
  ENGINE: postgres or sqlite; each CASE is SCRIPT|WANT: the table "t" (code BIGINT PRIMARY KEY, name
  TEXT, city TEXT) is made afresh with three rows, the script is loaded by the engine's command-line
  client stopping at the first error, and the table must then hold the rows WANT names: "kept" (the
  previous script's one change), "update" or "upsert" (gaps' documents).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import sql_judge as sj  # noqa: E402


def renamed(count):
    return [{"_id": i, "code": i, "name": "n%d" % i, "town": "t%d" % i} for i in range(1, count + 1)]


GAPS = [
    {"_id": 1, "code": 1, "name": "Ann2", "city": "Oslo2"},
    {"_id": 2, "code": 2, "name": "Bob2"},
    {"_id": 3, "code": 3, "name": "Cy", "city": "Lima"},
]

BEFORE = [(1, "Ann", "Oslo"), (2, "Bob", "Rome"), (99, "Zed", "Paris")]
WANT = {
    # The test's previous script: update t set name='earlier' where code=1
    "kept": [(1, "earlier", "Oslo"), (2, "Bob", "Rome"), (99, "Zed", "Paris")],
    "update": [(1, "Ann2", "Oslo2"), (2, "Bob2", None), (99, "Zed", "Paris")],
    "upsert": [(1, "Ann2", "Oslo2"), (2, "Bob2", None), (3, "Cy", "Lima"), (99, "Zed", "Paris")],
}


def write(folder):
    sj.write_data_set(os.path.join(folder, "held"),
                      {"people": lambda: renamed(12), "few": lambda: renamed(3), "gaps": lambda: GAPS,
                       "rekeyed": lambda: [{"_id": i, "ref": i, "name": "r%d" % i, "city": "c%d" % i} for i in (1, 2)],
                       "wide": lambda: [dict([("_id", 1)] + [("f%d" % f, f) for f in range(1, 2001)])]})


def judge_case(engine, kind, case):
    script, want = case.split("|")
    sj.fresh_table(engine, "code BIGINT PRIMARY KEY, name TEXT, city TEXT", BEFORE)
    sj.load_script(engine, kind, script, "")
    got = sorted(tuple(r) for r in engine.rows("SELECT code, name, city FROM t"))
    if got != WANT[want]:
        raise sj.JudgeError("the table holds %r, expected %r" % (got, WANT[want]))


if __name__ == "__main__":
    sys.exit(sj.data_set_main(__doc__, write, judge_case, "lds_sql_held_"))
