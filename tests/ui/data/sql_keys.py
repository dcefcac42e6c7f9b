#!/usr/bin/python3
"""Update and upsert scripts of records whose key is present, null or missing: loaded twice into a
table without a key constraint, each must leave one row per key, the rows it updates updated, and no
row for a record without a key.

usage: sql_keys.py data DATA_FOLDER
  writes DATA_FOLDER/keys/codes.json (Extended JSON, one document a line) for lds-test-mongod, and
  renamed.json: the same documents with the key field named "k", which a session renames "code".
usage: sql_keys.py judge ENGINE CASE...
  ENGINE: postgres, mariadb or sqlite; each CASE is SCRIPT|MODE (Update or Upsert): the table "t"
  (code BIGINT, v TEXT) is made afresh with the rows before, the script is loaded twice by the
  engine's command-line client stopping at the first error, and the table must then hold exactly the
  rows the mode gives.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import sql_judge as sj  # noqa: E402

# _id 2 holds its key as null, _id 3 lacks it: neither can be addressed by its key.
DOCUMENTS = [
    {"_id": 1, "code": 1, "v": "one"},
    {"_id": 2, "code": None, "v": "null key"},
    {"_id": 3, "v": "missing key"},
    {"_id": 4, "code": 2, "v": "two"},
    {"_id": 5, "code": 3, "v": "three"},
]

# The table before the script: a row whose key is null must stay as it is ("is null" would update it).
BEFORE = {
    "Update": [(1, "old one"), (2, "old two"), (None, "no code")],
    "Upsert": [(1, "old one"), (None, "no code")],
}
AFTER = {
    "Update": [(1, "one"), (2, "two"), (None, "no code")],
    "Upsert": [(1, "one"), (2, "two"), (3, "three"), (None, "no code")],
}


def write(folder):
    renamed = [{("k" if name == "code" else name): value for name, value in d.items()} for d in DOCUMENTS]
    sj.write_data_set(os.path.join(folder, "keys"), {"codes": lambda: DOCUMENTS, "renamed": lambda: renamed})


def ordered(rows):
    return sorted(rows, key=lambda r: (r[0] is None, r[0] or 0, r[1]))


def judge_case(engine, kind, case):
    script, mode = case.split("|")
    sj.fresh_table(engine, "code BIGINT, v TEXT", BEFORE[mode])
    for load in (1, 2):
        sj.load_script(engine, kind, script, "", "load %d" % load)
    got = ordered([tuple(r) for r in engine.rows("SELECT code, v FROM t")])
    want = ordered(AFTER[mode])
    if got != want:
        raise sj.JudgeError("after two loads the table holds %r, expected %r" % (got, want))


if __name__ == "__main__":
    sys.exit(sj.data_set_main(__doc__, write, judge_case, "lds_sql_keys_"))
