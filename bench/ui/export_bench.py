#!/usr/bin/python3
"""Export speed of lodestrand: 1,000,000 documents of 10 fields served by lds-test-mongod, exported
to CSV by lodestrand from a collection session on the command line. Prints documents per second and
the peak memory of lodestrand, also for a tenth of the documents, so that growth with the number of
documents shows. The test server, which serves documents from memory much slower than a real one,
takes most of the time; the rate per second of lodestrand's own CPU time shows our side alone. Run after ./run.sh (or any release build in build/): bench/ui/export_bench.py [N]
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("LDS_BIN_DIR", os.path.join(ROOT, "build", "bin"))


def write_documents(path, count):
    with open(path, "w", encoding="utf-8") as f:
        for i in range(1, count + 1):
            f.write('{"_id": {"$oid": "%024x"}, "n": %d, "name": "customer %d", "email": "c%d@example.com", '
                    '"city": "Stuttgart", "amount": %d.25, "vip": %s, "joined": {"$date": "2023-01-%02dT10:00:00Z"}, '
                    '"tags": ["a", "b"], "address": {"street": "Main %d", "zip": "%05d"}}\n'
                    % (i, i, i, i, i % 1000, "true" if i % 2 else "false", i % 28 + 1, i % 100, i % 100000))


def export(work, port, count):
    session = os.path.join(work, "bench.uld")
    with open(session, "w", newline="\r\n") as f:
        f.write("[Export]\nConvertType=MongoCollectionToFile\nSourceType=MongoCollection\nDestType=Csv\n"
                "SourceCollection=c%d\nDestFile=%s\nEncoding=UTF-8\nDestDelimiter=,\nDestQuotedBy=\"\n"
                "DestHeader=1\n" % (count, os.path.join(work, "out%d.csv" % count)))
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.execv(os.path.join(BIN, "lodestrand"),
                 ["lodestrand", "session=" + session, "logfile=" + os.path.join(work, "bench.log"),
                  "Host=127.0.0.1", "Port=%d" % port, "Database=bench"])
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("lodestrand failed; see " + os.path.join(work, "bench.log"))
    with open(os.path.join(work, "out%d.csv" % count), "rb") as f:
        rows = sum(1 for _ in f) - 1
    if rows != count:
        sys.exit("exported %d of %d documents" % (rows, count))
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss  # kilobytes


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    work = tempfile.mkdtemp(prefix="lds-bench-")
    try:
        os.makedirs(os.path.join(work, "data", "bench"))
        sizes = [count // 10, count]
        for n in sizes:
            write_documents(os.path.join(work, "data", "bench", "c%d.json" % n), n)
        server = subprocess.Popen([os.path.join(BIN, "lds-test-mongod"), "--port", "0", "--data",
                                   os.path.join(work, "data")], stdout=subprocess.PIPE)
        try:
            port = int(server.stdout.readline())
            for n in sizes:
                seconds, cpu, rss = export(work, port, n)
                print("lodestrand: %9d documents in %6.2f s: %9.0f documents/s (%9.0f per second of its own "
                      "CPU time), peak RSS %6.1f MiB" % (n, seconds, n / seconds, n / max(cpu, 1e-6), rss / 1024.0))
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
