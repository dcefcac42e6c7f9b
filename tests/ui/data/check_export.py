#!/usr/bin/python3
"""Reads an exported delimited file with the csv module and compares it with the documents of
extended-JSON data files, rendered as the MongoDB reader renders its columns:

columns come from the reader's sample, its first SAMPLE documents: the first document's fields in
member order (a 32-bit hash of the name, highest first), then fields as later documents bring
them; a missing field is "null"; dates are yyyy-mm-ddThh:nn:ss.zzz (UTC); ObjectIds are
ObjectID("hex"); embedded documents and arrays are compact JSON.
"""
import argparse
import base64
import csv
import datetime
import json
import sys


def load_docs(path):
    text = open(path, encoding="utf-8").read().strip()
    if text.startswith("["):
        return json.loads(text)
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def name_hash(name):
    h = 0
    units = name.encode("utf-16-le")
    for i in range(0, len(units), 2):
        u = units[i] | (units[i + 1] << 8)
        h = (h * 129 + u + 0x9E370001) & 0xFFFFFFFF
    return h


def member_order(names):
    return sorted(names, key=lambda n: (-name_hash(n), n.encode("utf-16-be")))


SAMPLE = 100


def columns(docs, include_id):
    """The reader's columns of a result: its first document's, then those the sample adds."""
    if not docs:
        return []
    names = member_order(list(docs[0]))
    for d in docs[1:SAMPLE]:
        names += [k for k in d if k not in names]
    return [n for n in names if include_id or n.lower() != "_id"]


def general(x):
    if x == 0:
        return "0"
    s = "%.15g" % x
    if "e" in s:
        mantissa, exponent = s.split("e")
        exponent = int(exponent)
        s = mantissa + "E" + ("-" if exponent < 0 else "") + str(abs(exponent))
    return s


def iso(text):
    t = datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).astimezone(datetime.timezone.utc)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (t.microsecond // 1000)


def special(v):
    """The text of an extended-JSON wrapper, or None when v is no wrapper."""
    if isinstance(v, dict) and len(v) == 1:
        (k, x), = v.items()
        if k == "$date":
            return ("date", iso(x))
        if k == "$oid":
            return ("oid", 'ObjectID("%s")' % x)
        if k in ("$numberLong", "$numberInt"):
            return ("number", str(int(x)))
        if k == "$numberDouble":
            return ("number", general(float(x)))
        if k == "$regularExpression":
            return ("text", "\ufff1bsonRegEx\ufff2/%s/%s" % (x["pattern"], x["options"]))
        if k == "$timestamp":
            return ("number", str(x["t"] << 32 | x["i"]))
        if k == "$binary":
            data = base64.b64decode(x["base64"])
            return ("number", "[" + ",".join(str(b) for b in data) + "]")
    return None


def json_text(v):
    sp = special(v)
    if sp:
        return sp[1] if sp[0] == "number" else json_string(sp[1])
    text = scalar_text(v, "true", "false", "null")
    if text is not None:
        return text
    if isinstance(v, str):
        return json_string(v)
    if isinstance(v, list):
        return "[" + ",".join(json_text(x) for x in v) + "]"
    return "{" + ",".join(json_string(k) + ":" + json_text(x) for k, x in v.items()) + "}"


def json_string(s):
    return json.dumps(s, ensure_ascii=False).replace("/", "\\/")


def scalar_text(v, true_text, false_text, null_text):
    """The text of a null, Boolean or number, or None for other values."""
    if v is None:
        return null_text
    if isinstance(v, bool):
        return true_text if v else false_text
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return general(v)
    return None


def column_text(v):
    sp = special(v)
    if sp:
        return sp[1]
    text = scalar_text(v, "true", "false", "null")
    if text is not None:
        return text
    if isinstance(v, str):
        return v
    return json_text(v)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("csv")
    p.add_argument("--delimiter", default=",")
    p.add_argument("--quote", default='"')
    p.add_argument("--data", action="append", required=True, help="data file, in result order")
    p.add_argument("--where", help="FIELD=V1,V2: keep documents whose field is one of the texts")
    p.add_argument("--fields", help="projection: the fields kept")
    p.add_argument("--include-id", action="store_true")
    p.add_argument("--skip", type=int, default=0)
    p.add_argument("--count", type=int, default=-1)
    a = p.parse_args()

    docs = [d for f in a.data for d in load_docs(f)]
    if a.where:
        field, values = a.where.split("=", 1)
        docs = [d for d in docs if d.get(field) in values.split(",")]
    if a.fields:
        keep = a.fields.split(",")
        docs = [{k: v for k, v in d.items() if k in keep or k == "_id"} for d in docs]
    names = columns(docs, a.include_id)
    docs = docs[a.skip:]
    if a.count >= 0:
        docs = docs[: a.count]
    expected = [names] + [[column_text(d.get(c)) for c in names] for d in docs]

    with open(a.csv, encoding="utf-8", newline="") as f:
        quoting = csv.QUOTE_MINIMAL if a.quote else csv.QUOTE_NONE
        rows = list(csv.reader(f, delimiter=a.delimiter, quotechar=a.quote or None, quoting=quoting))
    if rows == expected:
        print("ok: %d rows" % (len(rows) - 1))
        return 0
    print("expected %d rows, read %d" % (len(expected), len(rows)))
    for i, (e, r) in enumerate(zip(expected, rows)):
        if e != r:
            print("row %d differs:\n  expected %r\n  read     %r" % (i, e, r))
            break
    return 1


if __name__ == "__main__":
    sys.exit(main())
