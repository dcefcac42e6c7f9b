"""Judges the query reader's answers (the query window's, the shell-query runner's) by pymongo's
answers to the same queries on the same server.

Usage: query_judge.py PORT DATABASE CASES.json. Each case names the find as pymongo runs it
(collection, filter, projection, sort, skip, limit; filter and projection in Extended JSON, where
{"$shellDate": [year, month, ...]} stands for the shell's new Date(year, month, ...): months count
from 0, missing parts are the first day and midnight, UTC) and holds our result text. Our documents
are written as a query writes values (ObjectId("hex"), ISODate("...Z"), NumberLong(n), 2.0, /re/i,
BinData(0, "..."), Code("...")); they are read back here into pymongo's kinds and compared with
pymongo's documents in order, kind by kind: an Int64 is no int, a double no integer. The reader keeps
a timestamp as its 64-bit number and a UUID as the text of its GUID; pymongo's are turned into those.
Prints each mismatch; exit status 1 when there is one.
"""
import base64
import datetime
import json
import math
import re
import sys
import uuid

import pymongo
from bson import Binary, Code, ObjectId, Regex, Timestamp, json_util
from bson.int64 import Int64


def as_window(value):
    """pymongo's value as the reader keeps it."""
    if isinstance(value, dict):
        return {k: as_window(v) for k, v in value.items()}
    if isinstance(value, list):
        return [as_window(v) for v in value]
    if isinstance(value, datetime.datetime):
        return value.replace(microsecond=value.microsecond // 1000 * 1000, tzinfo=None)
    if isinstance(value, Timestamp):
        return Int64((value.time << 32) | value.inc)
    if isinstance(value, uuid.UUID):
        return "{" + str(value).upper() + "}"
    if isinstance(value, Binary) and value.subtype in (3, 4) and len(value) == 16:
        return "{" + str(uuid.UUID(bytes=bytes(value))).upper() + "}"
    if isinstance(value, Binary) and value.subtype in (0, 2, 6):
        return bytes(value)
    return value


class ShellText:
    """Reads the documents of a result pane: the query's notation, one document after another."""
    CALL = re.compile(r'(ObjectId|ISODate|NumberLong|BinData|Code)\(')
    NUMBER = re.compile(r'-?(?:\d+\.?\d*(?:[eE][+-]?\d+)?|Infinity)|NaN')
    WORD = {"true": True, "false": False, "null": None}

    def __init__(self, text):
        self.t, self.i = text, 0
        self.decoder = json.JSONDecoder()

    def fail(self, what):
        raise ValueError(f"{what} at {self.i}: {self.t[self.i:self.i + 40]!r}")

    def blanks(self):
        while self.i < len(self.t) and self.t[self.i].isspace():
            self.i += 1

    def expect(self, c):
        self.blanks()
        if not self.t.startswith(c, self.i):
            self.fail(f"{c!r} expected")
        self.i += len(c)

    def string(self):
        self.blanks()
        if self.t[self.i] != '"':
            self.fail("a text expected")
        value, self.i = self.decoder.raw_decode(self.t, self.i)
        return value

    def documents(self):
        docs = []
        while True:
            self.blanks()
            if self.i >= len(self.t):
                return docs
            docs.append(self.value())

    def value(self):
        self.blanks()
        c = self.t[self.i]
        if c == "{":
            self.i += 1
            doc = {}
            self.blanks()
            if self.t[self.i] == "}":
                self.i += 1
                return doc
            while True:
                key = self.string()
                self.expect(":")
                doc[key] = self.value()
                self.blanks()
                self.i += 1
                if self.t[self.i - 1] == "}":
                    return doc
                if self.t[self.i - 1] != ",":
                    self.fail("\",\" or \"}\" expected")
        if c == "[":
            self.i += 1
            items = []
            self.blanks()
            if self.t[self.i] == "]":
                self.i += 1
                return items
            while True:
                items.append(self.value())
                self.blanks()
                self.i += 1
                if self.t[self.i - 1] == "]":
                    return items
                if self.t[self.i - 1] != ",":
                    self.fail("\",\" or \"]\" expected")
        if c == '"':
            return self.string()
        if c == "/":
            end = self.i + 1
            while self.t[end] != "/":
                end += 2 if self.t[end] == "\\" else 1
            # the pane escapes a "/" of the pattern, which would end the literal
            pattern = re.sub(r"(?<!\\)((?:\\\\)*)\\/", r"\1/", self.t[self.i + 1:end])
            self.i = end + 1
            flags = re.match(r"[a-z]*", self.t[self.i:]).group()
            self.i += len(flags)
            return Regex(pattern, flags)
        call = self.CALL.match(self.t, self.i)
        if call:
            self.i = call.end()
            kind = call.group(1)
            if kind == "BinData":
                self.expect("0")
                self.expect(",")
            if kind == "NumberLong" and self.t[self.i] != '"':
                digits = re.match(r"-?\d+", self.t[self.i:]).group()
                self.i += len(digits)
                argument = digits
            else:
                argument = self.string()
            self.expect(")")
            if kind == "ObjectId":
                return ObjectId(argument)
            if kind == "ISODate":
                if not argument.endswith("Z"):
                    self.fail("a UTC date expected")
                return datetime.datetime.strptime(argument[:-1], "%Y-%m-%dT%H:%M:%S.%f")
            if kind == "NumberLong":
                return Int64(int(argument))
            if kind == "BinData":
                return base64.b64decode(argument, validate=True)
            return Code(argument)
        number = self.NUMBER.match(self.t, self.i)
        if number:
            self.i = number.end()
            text = number.group()
            if re.fullmatch(r"-?\d+", text):
                return int(text)
            return float(text.replace("Infinity", "inf")) if text != "NaN" else math.nan
        word = re.match(r"[a-z]+", self.t[self.i:])
        if word and word.group() in self.WORD:
            self.i += len(word.group())
            return self.WORD[word.group()]
        self.fail("a value expected")


def same(ours, theirs):
    """The same value of the same kind, all its digits."""
    if type(ours) is not type(theirs):
        return False
    if isinstance(ours, dict):
        return list(ours) == list(theirs) and all(same(ours[k], theirs[k]) for k in ours)
    if isinstance(ours, list):
        return len(ours) == len(theirs) and all(same(a, b) for a, b in zip(ours, theirs))
    if isinstance(ours, float):
        return (math.isnan(ours) and math.isnan(theirs)) or (ours == theirs and
                                                               math.copysign(1, ours) == math.copysign(1, theirs))
    if isinstance(ours, Regex):
        return ours.pattern == theirs.pattern and ours.flags == theirs.flags
    return ours == theirs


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
        try:
            got = ShellText(case["ours"]).documents() if case["ours"] != "Empty" else []
        except ValueError as e:
            print("%s: our text is not read back: %s" % (case["shell"], e))
            bad += 1
            continue
        if not expected:
            print("no documents from pymongo for %s: a case that judges nothing" % case["shell"])
            bad += 1
        elif not same(got, expected):
            print("%s:\n  window %s\n  pymongo %s" % (case["shell"], got, expected))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
