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
Run after a release build in build/ (./run.sh, or cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release):
  bench/ui/export_bench.py [N] [--server PATH] [--lodestrand-only] [--repeat R] [--baseline PATH]
(--lodestrand-only serves a test server that a driver cannot use, such as an older build; --baseline
adds another lodestrand executable, such as an older build, to each repeated pair.)
"""
import csv
import datetime
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("LDS_BIN_DIR", os.path.join(ROOT, "build", "bin"))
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


def lodestrand(work, port, count, program=None):
    out = os.path.join(work, "lds%d.csv" % count)
    session = os.path.join(work, "bench%d.uld" % count)
    with open(session, "w", newline="\r\n") as f:
        f.write("[Export]\nConvertType=MongoCollectionToFile\nSourceType=MongoCollection\nDestType=Csv\n"
                "SourceCollection=c%d\nDestFile=%s\nEncoding=UTF-8\nDestDelimiter=,\nDestQuotedBy=\"\n"
                "DestHeader=1\n" % (count, out))
    log = os.path.join(work, "bench.log")
    figures = run([program or os.path.join(BIN, "lodestrand"), "session=" + session, "logfile=" + log, "Host=127.0.0.1",
                   "Port=%d" % port, "Database=bench"], port_owner(port), work)
    return figures, out


def peer(work, port, count):
    out = os.path.join(work, "py%d.csv" % count)
    figures = run(["/usr/bin/python3", os.path.abspath(__file__), "--peer", str(port), "c%d" % count, out],
                  port_owner(port), work)
    return figures, out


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


def peer_export(port, collection, out):
    """The python peer: every document of the collection to CSV, subdocuments and arrays as JSON."""
    import pymongo

    client = pymongo.MongoClient("127.0.0.1", port)
    write_csv(client.bench[collection].find({}, {"_id": 0}), out)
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
    repeat = option(args, "--repeat", 3)
    baseline = option(args, "--baseline", None, os.path.abspath)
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
            line = "%-10s %9d docs: wall %6.2f s %9.0f docs/s | CPU client %6.2f s (%8.0f docs/CPU-s) server %6.2f s" \
                   " | peak RSS %7.1f MiB"
            for n in sizes:
                (lw, lc, ls, lr), lout = lodestrand(work, port, n)
                print(line % ("lodestrand", n, lw, n / lw, lc, n / max(lc, 1e-6), ls, lr / 1024.0))
                if alone:
                    print("%-10s %9d docs: %d rows of the CSV match their documents" % ("check", n,
                                                                                     check_output(lout, n, rng)))
                    continue
                (pw, pc, ps, pr), pout = peer(work, port, n)
                print(line % ("python", n, pw, n / pw, pc, n / max(pc, 1e-6), ps, pr / 1024.0))
                checked = check_output(lout, n, rng)
                check_output(pout, n, rng)
                print("%-10s %9d docs: lodestrand %.2fx python in wall time, %.2fx in client CPU; "
                      "%d rows of each CSV match their documents" % ("ratio", n, pw / lw, pc / max(lc, 1e-6), checked))
                os.remove(lout)
                os.remove(pout)
                ratios, base = [], []
                for r in range(repeat):
                    (lw, lc, ls, lr), lout = lodestrand(work, port, n)
                    os.remove(lout)
                    rw, rc, rs, rr = raw_peer(work, port, n)
                    ratios.append(lw / rw)
                    print("%-10s %9d docs: lodestrand CSV wall %6.2f s (CPU %5.2f s, server %5.2f s) | pymongo raw BSON "
                          "wall %6.2f s (CPU %5.2f s, server %5.2f s) | %.2fx" % ("wire", n, lw, lc, ls, rw, rc, rs,
                                                                                  lw / rw))
                    if baseline:
                        (bw, bc, bs, br), bout = lodestrand(work, port, n, baseline)
                        os.remove(bout)
                        base.append(bw / rw)
                        print("%-10s %9d docs: baseline CSV wall %6.2f s (CPU %5.2f s, server %5.2f s) | %.2fx"
                              % ("wire", n, bw, bc, bs, bw / rw))
                for name, values in (("lodestrand", ratios), ("baseline", base)):
                    if not values:
                        continue
                    values.sort()
                    print("%-10s %9d docs: %s CSV export %.2fx the wall time of pymongo iterating raw BSON "
                          "(median of %d pairs; min %.2fx, max %.2fx)" % ("ratio", n, name, values[len(values) // 2],
                                                                          len(values), values[0], values[-1]))
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--peer":
        peer_export(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "--raw-peer":
        raw_peer_iterate(int(sys.argv[2]), sys.argv[3])
    else:
        main()
