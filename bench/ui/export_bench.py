#!/usr/bin/python3
"""Export speed, side by side: lodestrand and a python peer (Debian's pymongo reading the same collection from
the same lds-test-mongod, written with python's csv module) export the same documents of 10 mixed fields
with a subdocument and an array to CSV, at a tenth of the documents and at all of them. Prints wall time,
CPU time of the client and of the server during the export, documents per second, the ratio, and each
client's peak memory; then reads lodestrand's CSV back with python's csv and compares a sample of rows
with the source documents.
The floor set by the wire: pymongo iterating the same collection as raw BSON, decoding nothing and
writing nothing, runs alternately with lodestrand --repeat times (default 3); each pair's ratio of wall
times and their median are printed (the aim: lodestrand's CSV export at most 1.0x of it).
--format json (or csv,json) exports JSON in the layout --json-layout names (default "Array With Name");
the python peer then writes that layout with python's json, each value through one encoder.
--peers adds the Node.js peer (bench/node/export_peer.js: the Node.js MongoDB driver, writing the same CSV
as the python peer, or the layout with JSON.stringify) and runs both peers in every repeated round; each
peer's wall time over lodestrand's and each side's peak memory are printed as the median and range of the
rounds. The driver is installed on first use with npm ci from bench/node/package-lock.json (node and npm:
tools/setup.sh --bench).
Run after a release build in build/ (./run.sh, or cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release):
  bench/ui/export_bench.py [N] [--server PATH] [--lodestrand-only] [--repeat R] [--baseline PATH]
                           [--format csv|json|csv,json] [--json-layout LAYOUT] [--peers]
(--lodestrand-only serves a test server that a driver cannot use, such as an older build; --baseline
adds another lodestrand executable, such as an older build, to each repeated pair.)
"""
import csv
import datetime
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("LDS_BIN_DIR", os.path.join(ROOT, "build", "bin"))
NODE_DIR = os.path.join(ROOT, "bench", "node")
TICKS = os.sysconf("SC_CLK_TCK")


def source_document(i):
    return {"n": i, "name": "customer %d" % i, "email": "c%d@example.com" % i, "city": "Stuttgart",
            "amount": i % 1000 + 0.25, "vip": i % 2 == 1, "joined": "2023-01-%02dT10:00:00.000" % (i % 28 + 1),
            "tags": ["a", "b"], "address": {"street": "Main %d" % (i % 100), "zip": "%05d" % (i % 100000)}}


def write_documents(path, count):
    with open(path, "w", encoding="utf-8") as f:
        for i in range(1, count + 1):
            f.write('{"_id": {"$oid": "%024x"}, "n": %d, "name": "customer %d", "email": "c%d@example.com", '
                    '"city": "Stuttgart", "amount": %d.25, "vip": %s, "joined": {"$date": "2023-01-%02dT10:00:00Z"}, '
                    '"tags": ["a", "b"], "address": {"street": "Main %d", "zip": "%05d"}}\n'
                    % (i, i, i, i, i % 1000, "true" if i % 2 else "false", i % 28 + 1, i % 100, i % 100000))


def server_cpu(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def run(argv, server_pid, work):
    """Runs a client to its end: wall seconds, its CPU seconds, the server's CPU seconds, its peak RSS in KiB.
    The peak comes from /usr/bin/time: a child forked from this script would count this script's own
    memory as its peak."""
    peak = os.path.join(work, "peak.txt")
    before = server_cpu(server_pid)
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak] + argv)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("%s failed with exit code %d" % (argv[0], proc.returncode))
    with open(peak) as f:
        rss = int(f.read().split()[-1])
    return seconds, usage.ru_utime + usage.ru_stime, server_cpu(server_pid) - before, rss


def lodestrand(work, port, count, program=None, fmt="csv", layout=None):
    out = os.path.join(work, "lds%d.%s" % (count, fmt))
    session = os.path.join(work, "bench%d.uld" % count)
    dest = "DestType=Csv\nDestDelimiter=,\nDestQuotedBy=\"\nDestHeader=1\n" if fmt == "csv" else \
        "DestType=Json\nJsonFormat=%s\n" % layout
    with open(session, "w", newline="\r\n") as f:
        f.write("[Export]\nConvertType=MongoCollectionToFile\nSourceType=MongoCollection\n"
                "SourceCollection=c%d\nDestFile=%s\nEncoding=UTF-8\n%s" % (count, out, dest))
    log = os.path.join(work, "bench.log")
    figures = run([program or os.path.join(BIN, "lodestrand"), "session=" + session, "logfile=" + log, "Host=127.0.0.1",
                   "Port=%d" % port, "Database=bench"], port_owner(port), work)
    return figures, out


def peer(work, port, count, fmt="csv", layout=None):
    out = os.path.join(work, "py%d.%s" % (count, fmt))
    extra = [] if fmt == "csv" else ["json", json.dumps(json_layout(layout, out))]
    figures = run(["/usr/bin/python3", os.path.abspath(__file__), "--peer", str(port), "c%d" % count, out] + extra,
                  port_owner(port), work)
    return figures, out


def node_peer(work, port, count, fmt="csv", layout=None):
    out = os.path.join(work, "node%d.%s" % (count, fmt))
    extra = ["csv"] if fmt == "csv" else ["json", json.dumps(json_layout(layout, out))]
    figures = run(["node", os.path.join(NODE_DIR, "export_peer.js"), str(port), "c%d" % count, out] + extra,
                  port_owner(port), work)
    return figures, out


def ensure_node_peer():
    """The Node.js driver in bench/node/node_modules, installed by npm ci from the committed lock file when it
    is missing or older than the lock file."""
    if not shutil.which("node") or not shutil.which("npm"):
        sys.exit("--peers needs node and npm: run tools/setup.sh --bench")
    lock = os.path.join(NODE_DIR, "package-lock.json")
    installed = os.path.join(NODE_DIR, "node_modules", ".package-lock.json")
    if not os.path.exists(installed) or os.path.getmtime(installed) < os.path.getmtime(lock):
        print("installing the Node.js peer's driver: npm ci in %s" % os.path.relpath(NODE_DIR, os.getcwd()))
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=NODE_DIR, check=True,
                       stdout=subprocess.DEVNULL)


def raw_peer(work, port, count):
    return run(["/usr/bin/python3", os.path.abspath(__file__), "--raw-peer", str(port), "c%d" % count],
               port_owner(port), work)


_owners = {}


def port_owner(port):
    return _owners[port]


def option(args, name, default, convert=int):
    """The value after `name` in args (both removed), else the default."""
    if name not in args:
        return default
    i = args.index(name)
    value = convert(args[i + 1])
    del args[i:i + 2]
    return value


def peer_text(v):
    """A python peer's CSV text of a value: subdocuments and arrays as JSON."""
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (dict, list)):
        return json.dumps(v, separators=(",", ":"), ensure_ascii=False, default=str)
    if isinstance(v, datetime.datetime):
        return v.isoformat(timespec="milliseconds")
    return str(v)


def write_csv(cursor, out):
    """A python peer's CSV of a cursor's documents, every value quoted, the header from the first one."""
    with open(out, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f, quoting=csv.QUOTE_ALL)
        header = None
        for doc in cursor:
            if header is None:
                header = list(doc)
                writer.writerow(header)
            writer.writerow([peer_text(doc.get(k)) for k in header])


JSON_LAYOUTS = ("Array With Name", "Array Without Name", "One By One", "MongoDB Export Format")


def json_layout(layout, out):
    """The frame of lodestrand's JSON layout that the peers write around each record and field; the array is
    named after the file, as lodestrand names it when the source gives no name."""
    name = os.path.splitext(os.path.basename(out))[0]
    nl = "\r\n"
    record = {"Array With Name": ("\t\t{" + nl, "\t\t\t", nl + "\t\t}", "{" + nl + "\t\"%s\":" % name + nl + "\t[" + nl,
                                  "\t]" + nl + "}"),
              "Array Without Name": ("\t{" + nl, "\t\t", nl + "\t}", "[" + nl, "]"),
              "One By One": ("{" + nl, "\t", nl + "}", "", "")}
    if layout == "MongoDB Export Format":
        return {"head": "", "recordOpen": "{", "fieldPrefix": "", "fieldJoin": ",", "recordClose": "}" + nl,
                "recordJoin": "", "tailAfterRecords": "", "tail": ""}
    record_open, prefix, record_close, head, tail = record[layout]
    return {"head": head, "recordOpen": record_open, "fieldPrefix": prefix, "fieldJoin": "," + nl,
            "recordClose": record_close, "recordJoin": "," + nl, "tailAfterRecords": nl, "tail": tail}


# One encoder for every value: json.dumps with options would build a new one per call.
_encode = json.JSONEncoder(separators=(",", ":"), ensure_ascii=False, default=str).encode


def json_value(v):
    if isinstance(v, datetime.datetime):
        v = v.isoformat(timespec="milliseconds")
    return _encode(v)


def write_json(cursor, out, frame):
    """A python peer's JSON of a cursor's documents in lodestrand's layout, each value through one encoder."""
    any_record = False
    with open(out, "w", newline="", encoding="utf-8") as f:
        f.write(frame["head"])
        for doc in cursor:
            if any_record:
                f.write(frame["recordJoin"])
            any_record = True
            f.write(frame["recordOpen"]
                    + frame["fieldJoin"].join(frame["fieldPrefix"] + _encode(k) + ":"
                                               + json_value(v) for k, v in doc.items())
                    + frame["recordClose"])
        f.write((frame["tailAfterRecords"] if any_record else "") + frame["tail"])


def start_server(data, server_bin=None):
    """lds-test-mongod on a free port over the data folder: the process and its port."""
    server = subprocess.Popen([server_bin or os.path.join(BIN, "lds-test-mongod"), "--port", "0", "--data", data],
                              stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
    except ValueError:
        server.terminate()
        server.wait()
        raise
    _owners[port] = server.pid
    return server, port


def peer_export(port, collection, out, frame=None):
    """The python peer: every document of the collection to CSV, subdocuments and arrays as JSON; or to JSON
    in the layout of the frame."""
    import pymongo

    client = pymongo.MongoClient("127.0.0.1", port)
    cursor = client.bench[collection].find({}, {"_id": 0})
    if frame is None:
        write_csv(cursor, out)
    else:
        write_json(cursor, out, frame)
    client.close()


def raw_peer_iterate(port, collection):
    """The wire's floor: every document of the collection received as raw BSON and nothing done with it."""
    import pymongo
    from bson.raw_bson import RawBSONDocument

    client = pymongo.MongoClient("127.0.0.1", port, document_class=RawBSONDocument)
    n = 0
    for _ in client.bench[collection].find({}):
        n += 1
    client.close()
    if n == 0:
        sys.exit("raw peer: no documents in %s" % collection)


_SPACE = re.compile(r"[ \t\r\n]*")


def check_json(path, count, rng, layout):
    """Reads a JSON export back record by record with python's json and checks its layout's opening and
    closing and a sample of records against the source documents."""
    frame = json_layout(layout, path)
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    if not text.startswith(frame["head"]):
        sys.exit("%s does not open as the layout %r does: %r" % (path, layout, text[:80]))
    sample = {0, count - 1} | {rng.randrange(count) for _ in range(1000)}
    decoder, at, seen, records = json.JSONDecoder(), len(frame["head"]), 0, {}
    while True:
        at = _SPACE.match(text, at).end()
        if not text.startswith("{", at):
            break
        try:
            record, at = decoder.raw_decode(text, at)
        except ValueError as e:
            sys.exit("%s record %d is no JSON object: %s" % (path, seen + 1, e))
        if seen in sample:
            records[seen] = record
        seen += 1
        at = _SPACE.match(text, at).end()
        if text.startswith(",", at):
            at += 1
    if text[at:] != frame["tail"].lstrip(" \t\r\n"):
        sys.exit("%s does not close as the layout %r does: %r" % (path, layout, text[at - 20:]))
    if seen != count:
        sys.exit("%s: %d records for %d documents" % (path, seen, count))
    for r in sorted(sample):
        if records[r] != source_document(r + 1):
            sys.exit("%s record %d differs from its document:\n  got  %s\n  want %s" % (path, r + 1, records[r],
                                                                                      source_document(r + 1)))
    return len(sample)


def check_file(path, count, rng, fmt, layout):
    return check_output(path, count, rng) if fmt == "csv" else check_json(path, count, rng, layout)


def spread(values):
    """Median, least and greatest of a list of figures."""
    values = sorted(values)
    return values[len(values) // 2], values[0], values[-1]


def check_output(path, count, rng):
    """Reads an export back with python's csv and compares rows with the source documents."""
    sample = {0, count - 1} | {rng.randrange(count) for _ in range(1000)}
    rows, seen = {}, 0
    with open(path, newline="", encoding="utf-8") as f:
        for r, row in enumerate(csv.DictReader(f)):
            seen += 1
            if r in sample:
                rows[r] = row
    if seen != count:
        sys.exit("%s: %d rows for %d documents" % (path, seen, count))
    for r in sorted(sample):
        row, want = rows[r], source_document(r + 1)
        got = {"n": int(row["n"]), "name": row["name"], "email": row["email"], "city": row["city"],
               "amount": float(row["amount"]), "vip": {"true": True, "false": False}.get(row["vip"]),
               "joined": row["joined"], "tags": json.loads(row["tags"]), "address": json.loads(row["address"])}
        if got != want:
            sys.exit("%s row %d differs from its document:\n  got  %s\n  want %s" % (path, r + 1, got, want))
    return len(sample)


def main():
    args = sys.argv[1:]
    server_bin = option(args, "--server", os.path.join(BIN, "lds-test-mongod"), str)
    alone = "--lodestrand-only" in args
    if alone:
        args.remove("--lodestrand-only")
    peers = "--peers" in args
    if peers:
        args.remove("--peers")
    repeat = option(args, "--repeat", 3)
    baseline = option(args, "--baseline", None, os.path.abspath)
    formats = option(args, "--format", ["csv"], lambda text: text.split(","))
    layout = option(args, "--json-layout", JSON_LAYOUTS[0], str)
    if any(f not in ("csv", "json") for f in formats) or layout not in JSON_LAYOUTS:
        sys.exit("--format takes csv, json or csv,json; --json-layout one of: %s" % ", ".join(JSON_LAYOUTS))
    peers = peers and not alone
    if peers:
        ensure_node_peer()
    count = int(args[0]) if args else 1000000
    work = tempfile.mkdtemp(prefix="lds-bench-")
    rng = random.Random(7)
    try:
        os.makedirs(os.path.join(work, "data", "bench"))
        sizes = [count // 10, count]
        for n in sizes:
            write_documents(os.path.join(work, "data", "bench", "c%d.json" % n), n)
        start = time.monotonic()
        server, port = start_server(os.path.join(work, "data"), server_bin)
        try:
            print("%s loaded %d documents in %.1f s" % (os.path.basename(server_bin), sum(sizes),
                                                        time.monotonic() - start))
            for fmt in formats:
                if formats != ["csv"]:
                    print("%s export%s" % (fmt.upper(), ", layout \"%s\"" % layout if fmt == "json" else ""))
                for n in sizes:
                    export_size(work, port, n, fmt, layout, rng, alone, peers, repeat, baseline)
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def export_size(work, port, n, fmt, layout, rng, alone, peers, repeat, baseline):
    """One format at one size: a first run of each side with its output checked, then the repeated rounds."""
    kind = fmt.upper()
    line = "%-10s %9d docs: wall %6.2f s %9.0f docs/s | CPU client %6.2f s (%8.0f docs/CPU-s) server %6.2f s" \
           " | peak RSS %7.1f MiB"
    (lw, lc, ls, lr), lout = lodestrand(work, port, n, None, fmt, layout)
    print(line % ("lodestrand", n, lw, n / lw, lc, n / max(lc, 1e-6), ls, lr / 1024.0))
    if alone:
        print("%-10s %9d docs: %d rows of the %s match their documents" % ("check", n,
                                                                          check_file(lout, n, rng, fmt, layout), kind))
        os.remove(lout)
        return
    (pw, pc, ps, pr), pout = peer(work, port, n, fmt, layout)
    print(line % ("python", n, pw, n / pw, pc, n / max(pc, 1e-6), ps, pr / 1024.0))
    outs = [lout, pout]
    if peers:
        (nw, nc, ns, nr), nout = node_peer(work, port, n, fmt, layout)
        print(line % ("node", n, nw, n / nw, nc, n / max(nc, 1e-6), ns, nr / 1024.0))
        outs.append(nout)
    checked = 0
    for out in outs:
        checked = check_file(out, n, rng, fmt, layout)
    print("%-10s %9d docs: lodestrand %.2fx python in wall time, %.2fx in client CPU; "
          "%d rows of each %s match their documents" % ("ratio", n, pw / lw, pc / max(lc, 1e-6), checked, kind))
    if peers:
        print("%-10s %9d docs: lodestrand %.2fx node in wall time, %.2fx in client CPU" % ("ratio", n, nw / lw,
                                                                                          nc / max(lc, 1e-6)))
    for out in outs:
        os.remove(out)
    ratios, base = [], []
    sides = {"lodestrand": [], "python": [], "node": []}
    for r in range(repeat):
        (lw, lc, ls, lr), lout = lodestrand(work, port, n, None, fmt, layout)
        os.remove(lout)
        sides["lodestrand"].append((lw, lr))
        rw, rc, rs, rr = raw_peer(work, port, n)
        ratios.append(lw / rw)
        print("%-10s %9d docs: lodestrand %s wall %6.2f s (CPU %5.2f s, server %5.2f s) | pymongo raw BSON "
              "wall %6.2f s (CPU %5.2f s, server %5.2f s) | %.2fx" % ("wire", n, kind, lw, lc, ls, rw, rc, rs, lw / rw))
        if baseline:
            (bw, bc, bs, br), bout = lodestrand(work, port, n, baseline, fmt, layout)
            os.remove(bout)
            base.append(bw / rw)
            print("%-10s %9d docs: baseline %s wall %6.2f s (CPU %5.2f s, server %5.2f s) | %.2fx"
                  % ("wire", n, kind, bw, bc, bs, bw / rw))
        if peers:
            for name, side in (("python", peer), ("node", node_peer)):
                (w, c, _, rss), out = side(work, port, n, fmt, layout)
                os.remove(out)
                sides[name].append((w, rss))
            print("%-10s %9d docs: %s wall lodestrand %6.2f s | python %6.2f s (%.2fx) | node %6.2f s (%.2fx)"
                  % ("round", n, kind, lw, sides["python"][-1][0], sides["python"][-1][0] / lw,
                     sides["node"][-1][0], sides["node"][-1][0] / lw))
    for name, values in (("lodestrand", ratios), ("baseline", base)):
        if not values:
            continue
        median, least, most = spread(values)
        print("%-10s %9d docs: %s %s export %.2fx the wall time of pymongo iterating raw BSON "
              "(median of %d pairs; min %.2fx, max %.2fx)" % ("ratio", n, name, kind, median, len(values), least, most))
    if peers and repeat:
        for name in ("python", "node"):
            median, least, most = spread([p[0] / l[0] for p, l in zip(sides[name], sides["lodestrand"])])
            print("%-10s %9d docs: %s lodestrand %.2fx %s in wall time (median of %d rounds; min %.2fx, max %.2fx)"
                  % ("versus", n, kind, median, name, repeat, least, most))
        for name in ("lodestrand", "python", "node"):
            median, least, most = spread([rss / 1024.0 for _, rss in sides[name]])
            print("%-10s %9d docs: %s %-10s peak RSS %7.1f MiB (median of %d; min %.1f, max %.1f)"
                  % ("memory", n, kind, name, median, repeat, least, most))


if __name__ == "__main__":
    if len(sys.argv) in (5, 7) and sys.argv[1] == "--peer":
        peer_export(int(sys.argv[2]), sys.argv[3], sys.argv[4], json.loads(sys.argv[6]) if len(sys.argv) == 7 else None)
    elif len(sys.argv) == 4 and sys.argv[1] == "--raw-peer":
        raw_peer_iterate(int(sys.argv[2]), sys.argv[3])
    else:
        main()
