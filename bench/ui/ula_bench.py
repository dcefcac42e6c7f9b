#!/usr/bin/python3
"""Many small items, side by side: a .ula session over 1,000 collections of 100 documents each (CSV, one
file per collection) run by lodestrand, and a python peer (Debian's pymongo with one connection, python's
csv module) writing the same 1,000 files from the same lds-test-mongod. The pairs take turns --repeat
times (default 3); prints wall and CPU times, the cost per item beyond the records, each pair's ratio and
their median (the aim: lodestrand at least 5x faster), then reads a sample of lodestrand's files back with
python's csv. With --strace, also counts lodestrand's system calls per item (strace -c). With --nosync, each pair also
runs lodestrand with its syncs made no-ops (fsync, fdatasync, syncfs and sync_file_range answer at once,
through a preloaded library built with cc), and prints what the syncs cost: lodestrand over that run.
Run after a release build in build/ (./run.sh, or cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release):
  bench/ui/ula_bench.py [COLLECTIONS] [--docs N] [--repeat R] [--strace] [--nosync] [--baseline PATH]
(--baseline adds another lodestrand executable, such as an older build, to each pair.)
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_bench as eb  # noqa: E402  (the server, the peers' CSV and the options)

BIN = eb.BIN


def write_collections(folder, collections, docs):
    os.makedirs(folder)
    for c in range(collections):
        with open(os.path.join(folder, "c%04d.json" % c), "w", encoding="utf-8") as f:
            for i in range(1, docs + 1):
                f.write('{"_id": %d, "n": %d, "name": "item %d of %d", "price": %d.5, "ok": %s}\n'
                        % (i, i, i, c, i % 100, "true" if i % 2 else "false"))


NOSYNC_C = r"""
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }
int sync_file_range(int fd, long off, long n, unsigned flags) { (void)fd; (void)off; (void)n; (void)flags; return 0; }
"""


def nosync_library(work):
    """A library that, preloaded, makes every sync a no-op."""
    source, library = os.path.join(work, "nosync.c"), os.path.join(work, "nosync.so")
    with open(source, "w") as f:
        f.write(NOSYNC_C)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, source], check=True)
    return library


def run(argv, env=None):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed with exit status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    return seconds, usage.ru_utime + usage.ru_stime


def session(work, names, out):
    path = os.path.join(work, "many.ula")
    with open(path, "w", newline="\r\n") as f:
        f.write("[Export]\nConvertType=MongoCollectionSetToFileSet\nSourceType=MongoCollectionSet\nDestType=CsvSet\n"
                "SelectedItems=%s\nCollections=%s\nDestFolder=%s\nEncoding=UTF-8\nDestDelimiter=,\nDestQuotedBy=\"\n"
                "DestHeader=1\n" % (",".join(names), ",".join(names), out))
    return path


def lodestrand_argv(work, port, names, out, log, program=None):
    return [program or os.path.join(BIN, "lodestrand"), "session=" + session(work, names, out), "logfile=" + log,
            "Host=127.0.0.1", "Port=%d" % port, "Database=bench"]


def peer_export(port, out, names):
    """The python peer: one connection, each collection to its own CSV file."""
    import pymongo

    client = pymongo.MongoClient("127.0.0.1", port)
    db = client.bench
    os.makedirs(out, exist_ok=True)
    for name in names:
        eb.write_csv(db[name].find({}, {"_id": 0}), os.path.join(out, name + ".csv"))
    client.close()


def check(out, names, docs):
    for name in (names[0], names[len(names) // 2], names[-1]):
        with open(os.path.join(out, name + ".csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        if len(rows) != docs or int(rows[-1]["n"]) != docs or rows[0]["name"] != "item 1 of %d" % int(name[1:]):
            sys.exit("%s: %d rows, last %s" % (name, len(rows), rows[-1] if rows else None))


def syscalls(argv, items, trace):
    subprocess.run(["strace", "-f", "-c", "-o", trace] + argv, check=True, stdout=subprocess.DEVNULL)
    counts = []
    with open(trace) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                calls = int(parts[3])
                errors = int(parts[4]) if len(parts) == 6 else 0
                counts.append((calls, errors, parts[-1]))
    os.remove(trace)
    counts.sort(reverse=True)
    print("syscalls per item: " + ", ".join("%s %.1f%s" % (name, calls / items, " (%.1f failed)" % (errors / items)
                                                           if errors else "")
                                             for calls, errors, name in counts[:12]))


def main():
    args = sys.argv[1:]
    docs = eb.option(args, "--docs", 100)
    repeat = eb.option(args, "--repeat", 3)
    baseline = eb.option(args, "--baseline", None, os.path.abspath)
    trace = "--strace" in args
    if trace:
        args.remove("--strace")
    nosync = "--nosync" in args
    if nosync:
        args.remove("--nosync")
    collections = int(args[0]) if args else 1000
    names = ["c%04d" % c for c in range(collections)]
    work = tempfile.mkdtemp(prefix="lds-ula-bench-")
    try:
        write_collections(os.path.join(work, "data", "bench"), collections, docs)
        server, port = eb.start_server(os.path.join(work, "data"))
        try:
            ratios, base, syncs = [], [], []
            nosync_env = dict(os.environ, LD_PRELOAD=nosync_library(work)) if nosync else None
            for r in range(repeat):
                lout, pout = os.path.join(work, "lds%d" % r), os.path.join(work, "py%d" % r)
                lw, lc = run(lodestrand_argv(work, port, names, lout, os.path.join(work, "run.log")))
                pw, pc = run(["/usr/bin/python3", os.path.abspath(__file__), "--peer", str(port), pout] + names)
                check(lout, names, docs)
                check(pout, names, docs)
                ratios.append(pw / lw)
                print("%d collections of %d docs: lodestrand wall %6.2f s CPU %6.2f s (%.2f ms wall, %.2f ms CPU per "
                      "item) | python wall %6.2f s CPU %6.2f s | python/lodestrand %.2fx"
                      % (collections, docs, lw, lc, lw * 1000 / collections, lc * 1000 / collections, pw, pc, pw / lw))
                shutil.rmtree(lout)
                shutil.rmtree(pout)
                if nosync:
                    nout = os.path.join(work, "nosync%d" % r)
                    nw, nc = run(lodestrand_argv(work, port, names, nout, os.path.join(work, "nosync.log")), nosync_env)
                    check(nout, names, docs)
                    syncs.append(lw / nw)
                    print("%d collections of %d docs: syncs made no-ops wall %6.2f s CPU %6.2f s | lodestrand/no-ops "
                          "%.2fx" % (collections, docs, nw, nc, lw / nw))
                    shutil.rmtree(nout)
                if baseline:
                    bout = os.path.join(work, "base%d" % r)
                    bw, bc = run(lodestrand_argv(work, port, names, bout, os.path.join(work, "base.log"), baseline))
                    check(bout, names, docs)
                    base.append(pw / bw)
                    print("%d collections of %d docs: baseline wall %6.2f s CPU %6.2f s | python/baseline %.2fx"
                          % (collections, docs, bw, bc, pw / bw))
                    shutil.rmtree(bout)
            for name, values in (("lodestrand", ratios), ("baseline", base)):
                if values:
                    values.sort()
                    print("ratio: %s %.2fx faster than python in wall time (median of %d pairs; min %.2fx, max %.2fx)"
                          % (name, values[len(values) // 2], len(values), values[0], values[-1]))
            if syncs:
                syncs.sort()
                print("syncs: lodestrand %.2fx the run with syncs made no-ops in wall time (median of %d; min %.2fx, "
                      "max %.2fx)" % (syncs[len(syncs) // 2], len(syncs), syncs[0], syncs[-1]))
            if trace:
                syscalls(lodestrand_argv(work, port, names, os.path.join(work, "traced"), os.path.join(work, "t.log")),
                         collections, os.path.join(work, "strace.txt"))
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "--peer":
        peer_export(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
    else:
        main()
