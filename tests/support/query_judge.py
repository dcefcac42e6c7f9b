"""Judges the query reader's answers (the query window's, the shell-query runner's) by pymongo's
answers to the same queries on the same server.

Usage: query_judge.py PORT DATABASE CASES.json. Each case names the find as pymongo runs it
(collection, filter, projection, sort, skip, limit; filter and projection in Extended JSON, where
{"$shellDate": [year, month, ...]} stands for the shell's new Date(year, month, ...): months count
from 0, missing parts are the first day and midnight, UTC) and holds our result text. pymongo's documents are written as the window writes values (an ObjectId
as ObjectID("hex"), a date as its UTC time with milliseconds, a timestamp as its 64-bit number) and
compared in order. Prints each mismatch; exit status 1 when there is one.
"""
import datetime
import json
import sys

import pymongo
from bson import ObjectId, Timestamp, json_util
from bson.int64 import Int64


def as_window(value):
    if isinstance(value, dict):
        return {k: as_window(v) for k, v in value.items()}
    if isinstance(value, list):
        return [as_window(v) for v in value]
    if isinstance(value, ObjectId):
        return 'ObjectID("%s")' % value
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (value.microsecond // 1000)
    if isinstance(value, Timestamp):
        return (value.time << 32) | value.inc
    if isinstance(value, Int64):
        return int(value)
    return value


def shell_dates(value):
    if isinstance(value, dict):
        if list(value) == ["$shellDate"]:
            parts = value["$shellDate"] + [1, 0, 0, 0, 0][len(value["$shellDate"]) - 2:]
            year, month, day, hour, minute, second, ms = parts
            return datetime.datetime(year, month + 1, day, hour, minute, second, ms * 1000)
        return {k: shell_dates(v) for k, v in value.items()}
    if isinstance(value, list):
        return [shell_dates(v) for v in value]
    return value


def window_documents(text):
    decoder = json.JSONDecoder()
    docs, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text):
            return docs
        doc, at = decoder.raw_decode(text, at)
        docs.append(doc)


def main():
    port, database, cases_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(cases_file, encoding="utf-8") as f:
        cases = json.load(f)
    db = pymongo.MongoClient("127.0.0.1", port)[database]
    bad = 0
    for case in cases:
        cursor = db[case["collection"]].find(shell_dates(json_util.loads(case["filter"])),
                                             json_util.loads(case["projection"]) if case["projection"] else None)
        if case["sort"]:
            cursor = cursor.sort(list(json.loads(case["sort"]).items()))
        cursor = cursor.skip(case["skip"]).limit(case["limit"])
        expected = [as_window(d) for d in cursor]
        got = window_documents(case["ours"]) if case["ours"] != "Empty" else []
        if not expected:
            print("no documents from pymongo for %s: a case that judges nothing" % case["shell"])
            bad += 1
        elif got != expected:
            print("%s:\n  window %s\n  pymongo %s" % (case["shell"], got, expected))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
