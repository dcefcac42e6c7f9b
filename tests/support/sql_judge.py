#!/usr/bin/env python3
"""Loads SQL scripts into a real database and compares every row with the source records.

usage: sql_judge.py MANIFEST.json

The manifest names the engine ("sqlite", "postgres" or "mariadb") and a list of cases. For each
case the judge creates the table, inserts the rows that exist before the script (through the
driver's own parameters), runs the whole script with the engine's command-line client stopping at
the first error, and compares the table with what the source records say it must hold. Servers are
started in a temporary folder on a Unix socket and stopped at the end; a server that cannot start
is a failure, never a skip.
"""
import datetime
import glob
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time


class JudgeError(Exception):
    pass


# ---- expected values from the source texts

def expected_value(kind, text):
    if kind == "text":
        if text.strip().lower() == "null":
            return None
        # The writer's documented rewrites of text values.
        return text.replace("'&", "&").replace("\r", " ").replace("\n", " ")
    if text.strip().lower() in ("", "null", "n/a", "na", "nan", "-", "--"):
        return None
    if kind == "int":
        return int(text)
    if kind == "float":
        return float(text)
    if kind == "date":
        return parse_date(text)
    raise JudgeError("unknown kind " + kind)


def parse_date(text):
    t = text.strip().replace("T", " ")
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d"):
        try:
            return datetime.datetime.strptime(t, fmt)
        except ValueError:
            pass
    raise JudgeError("not a date: %r" % text)


def cut_date(value, precision):
    if value is None:
        return None
    if isinstance(value, str):
        value = parse_date(value)
    if isinstance(value, datetime.date) and not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    if precision == "day":
        return value.replace(hour=0, minute=0, second=0, microsecond=0)
    if precision == "s":
        return value.replace(microsecond=0)
    return value.replace(microsecond=value.microsecond // 1000 * 1000)


def same(kind, got, want, precision):
    if kind == "date":
        return cut_date(got, precision) == cut_date(want, precision)
    if want is None or got is None:
        return got is None and want is None
    if kind == "float":
        return math.isclose(float(got), want, rel_tol=1e-12)
    if kind == "int":
        return int(got) == want
    return got == want


# ---- engines

def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def as_server_user(cmd):
    # PostgreSQL refuses to run as root.
    if os.geteuid() == 0:
        return ["runuser", "-u", "nobody", "--"] + cmd
    return cmd


class Sqlite:
    name_quote = '"'
    types = {"int": "INTEGER", "float": "REAL", "text": "TEXT", "date": "TEXT"}
    placeholder = "?"

    def __init__(self, folder):
        import sqlite3
        if not shutil.which("sqlite3"):
            raise JudgeError("sqlite3 is not installed (tools/setup.sh installs it)")
        self.path = os.path.join(folder, "judge.db")
        self.db = sqlite3.connect(self.path)

    def execute(self, sql, params=()):
        self.db.execute(sql, params)
        self.db.commit()

    def run_script(self, script):
        self.db.commit()
        with open(script, "rb") as f:
            return run(["sqlite3", "-bail", self.path], stdin=f)

    def rows(self, sql):
        return self.db.execute(sql).fetchall()

    def stop(self):
        self.db.close()


def pg_bin(tool):
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + tool))
    if not found:
        raise JudgeError("PostgreSQL's %s is not installed (tools/setup.sh installs postgresql)" % tool)
    return found[-1]


class Postgres:
    name_quote = '"'
    types = {"int": "BIGINT", "float": "DOUBLE PRECISION", "text": "TEXT", "date": "TIMESTAMP(3)"}
    placeholder = "%s"

    def __init__(self, folder):
        import psycopg2
        self.folder = folder
        self.data = os.path.join(folder, "pgdata")
        if os.geteuid() == 0:
            shutil.chown(folder, "nobody")
        code, out, err = run(as_server_user([pg_bin("initdb"), "-D", self.data, "-U", "postgres", "-A", "trust",
                                             "-E", "UTF8", "--locale=C"]))
        if code:
            raise JudgeError("initdb failed: " + out + err)
        code, out, err = run(as_server_user([pg_bin("pg_ctl"), "-D", self.data, "-l",
                                             os.path.join(folder, "pg.log"), "-w", "-t", "300", "-o",
                                             "-k %s -c listen_addresses='' -c fsync=off" % folder, "start"]))
        if code:
            log = open(os.path.join(folder, "pg.log")).read() if os.path.exists(os.path.join(folder, "pg.log")) else ""
            raise JudgeError("PostgreSQL did not start: " + out + err + log)
        self.started = True
        self.db = psycopg2.connect(host=folder, user="postgres", dbname="postgres")
        self.db.autocommit = True

    def execute(self, sql, params=()):
        with self.db.cursor() as c:
            c.execute(sql, params)

    def run_script(self, script):
        env = dict(os.environ, PGCLIENTENCODING="UTF8")
        return run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.folder, "-U", "postgres", "-d",
                    "postgres", "-f", script], env=env)

    def rows(self, sql):
        with self.db.cursor() as c:
            c.execute(sql)
            return c.fetchall()

    def stop(self):
        try:
            self.db.close()
        finally:
            run(as_server_user([pg_bin("pg_ctl"), "-D", self.data, "-m", "immediate", "-w", "stop"]))


class Mariadb:
    name_quote = "`"
    types = {"int": "BIGINT", "float": "DOUBLE", "text": "LONGTEXT", "date": "DATETIME(3)"}
    placeholder = "%s"

    def __init__(self, folder):
        import pymysql
        for tool in ("mariadb-install-db", "mariadbd", "mariadb"):
            if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
                raise JudgeError("%s is not installed (tools/setup.sh installs mariadb-server)" % tool)
        self.data = os.path.join(folder, "mydata")
        self.socket = os.path.join(folder, "my.sock")
        user = ["--user=root"] if os.geteuid() == 0 else []
        # Temporary tables of its own: servers of judges run side by side never share /tmp's.
        tmp = os.path.join(folder, "mytmp")
        os.makedirs(tmp, exist_ok=True)
        user.append("--tmpdir=" + tmp)
        code, out, err = run(["mariadb-install-db", "--no-defaults", "--datadir=" + self.data,
                              "--auth-root-authentication-method=normal", "--skip-test-db"] + user)
        if code:
            raise JudgeError("mariadb-install-db failed: " + out + err)
        server = shutil.which("mariadbd") or "/usr/sbin/mariadbd"
        self.log = os.path.join(folder, "my.err")
        self.proc = subprocess.Popen([server, "--no-defaults", "--datadir=" + self.data, "--socket=" + self.socket,
                                      "--skip-networking", "--pid-file=" + os.path.join(folder, "my.pid"),
                                      "--log-error=" + self.log, "--innodb-flush-log-at-trx-commit=0"] + user,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.db = None
        deadline = time.time() + 300
        while time.time() < deadline:
            if self.proc.poll() is not None:
                break
            try:
                self.db = pymysql.connect(unix_socket=self.socket, user="root", charset="utf8mb4", autocommit=True)
                break
            except pymysql.err.OperationalError:
                time.sleep(0.2)
        if self.db is None:
            log = open(self.log).read() if os.path.exists(self.log) else ""
            self.proc.kill()
            raise JudgeError("MariaDB did not start: " + log)
        self.execute("CREATE DATABASE judge CHARACTER SET utf8mb4")
        self.db.select_db("judge")

    def execute(self, sql, params=()):
        with self.db.cursor() as c:
            c.execute(sql, params or None)

    def run_script(self, script):
        with open(script, "rb") as f:
            return run(["mariadb", "--no-defaults", "-S", self.socket, "-u", "root", "--default-character-set=utf8mb4",
                        "judge"], stdin=f)

    def rows(self, sql):
        with self.db.cursor() as c:
            c.execute(sql)
            return c.fetchall()

    def stop(self):
        try:
            if self.db:
                self.db.close()
        finally:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()


ENGINES = {"sqlite": Sqlite, "postgres": Postgres, "mariadb": Mariadb}


# ---- one case

def run_script_in_zone(engine, kind, script, zone):
    """Loads a script; PostgreSQL's through psql with the session time zone `zone` (PGTZ), where given."""
    if kind != "postgres":
        return engine.run_script(script)
    env = dict(os.environ, PGCLIENTENCODING="UTF8")
    if zone:
        env["PGTZ"] = zone
    return run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", engine.folder, "-U", "postgres", "-d",
                "postgres", "-f", script], env=env)


def judge_each(kind, cases, judge_one, prefix, setup=None):
    """Starts the database `kind` in a temporary folder, runs judge_one(engine, case) for every case
    (setup(engine) first, where given), prints ok or FAIL per case and gives the exit status."""
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    engine = None
    failures = 0
    try:
        engine = ENGINES[kind](folder)
        if kind == "postgres":
            engine.execute("SET TimeZone = 'UTC'")  # the driver's view; the scripts load in their own zone
        if setup:
            setup(engine)
        for case in cases:
            try:
                judge_one(engine, case)
                print("ok   " + case)
            except Exception as e:  # every case is judged; all failures are shown
                failures += 1
                print("FAIL %s: %s" % (case, e))
    finally:
        if engine:
            engine.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


def fresh_table(engine, columns, rows=()):
    """The table "t" made afresh of the column definitions, holding the rows given (through the
    driver's own parameters)."""
    engine.execute("DROP TABLE IF EXISTS t")
    engine.execute("CREATE TABLE t (%s)" % columns)
    for row in rows:
        marks = ", ".join([engine.placeholder] * len(row))
        engine.execute("INSERT INTO t VALUES (%s)" % marks, row)


def load_script(engine, kind, script, zone, what="the script"):
    """Loads the script as run_script_in_zone does; a client that fails or complains is a JudgeError."""
    code, out, err = run_script_in_zone(engine, kind, script, zone)
    if code or err.strip():
        raise JudgeError("%s failed (exit %d): %s%s" % (what, code, out[:2000], err[:2000]))


def write_data_set(folder, collections, ext=None):
    """Writes each collection (its name -> a function giving its documents) as FOLDER/<name>.json for
    lds-test-mongod: Extended JSON, one document a line, each value through ext where given."""
    os.makedirs(folder, exist_ok=True)
    for name, make in collections.items():
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            for d in make():
                f.write(json.dumps({k: ext(v) if ext else v for k, v in d.items()}, ensure_ascii=False) + "\n")


def data_set_main(doc, write, judge_one, prefix, setup=None):
    """The command line of a data set that makes its collections and judges the scripts exported from
    them: "data FOLDER" calls write(FOLDER); "judge ENGINE CASE..." starts the database and calls
    judge_one(engine, ENGINE, case) for every case (setup(engine, ENGINE) first, where given)."""
    argv = sys.argv
    if len(argv) == 3 and argv[1] == "data":
        write(argv[2])
        return 0
    if len(argv) >= 4 and argv[1] == "judge":
        kind = argv[2]
        first = (lambda engine: setup(engine, kind)) if setup else None
        return judge_each(kind, argv[3:], lambda engine, case: judge_one(engine, kind, case), prefix, first)
    print(doc, file=sys.stderr)
    return 2


def quote(engine, name):
    q = engine.name_quote
    return q + name.replace(q, q + q) + q


def utf8_copy(script, folder):
    """The script as UTF-8 text: the clients read no byte order marks or UTF-16."""
    raw = open(script, "rb").read()
    if raw.startswith(b"\xef\xbb\xbf"):
        text = raw[3:].decode("utf-8")
    elif raw.startswith(b"\xff\xfe"):
        text = raw[2:].decode("utf-16-le")
    elif raw.startswith(b"\xfe\xff"):
        text = raw[2:].decode("utf-16-be")
    else:
        return script
    path = os.path.join(folder, os.path.basename(script) + ".utf8.sql")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return path


def national_as_plain(script, folder):
    """A SQL Server script with its N'...' texts as plain '...' ones, for SQLite, which has no N prefix
    but reads the rest of the dialect: quotes, brackets and the N of a name are left as they are."""
    text = open(script, encoding="utf-8").read()
    out, i, closing = [], 0, None
    while i < len(text):
        ch = text[i]
        if closing:
            if ch == closing:
                closing = None
        elif ch in "'\"[`":
            closing = "]" if ch == "[" else ch
        elif ch == "N" and text[i + 1:i + 2] == "'" and not (out and (out[-1].isalnum() or out[-1] == "_")):
            i += 1
            continue
        out.append(ch)
        i += 1
    path = os.path.join(folder, os.path.basename(script) + ".plain.sql")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("".join(out))
    return path


def judge_case(engine, case, folder):
    cols = case["columns"]
    table = quote(engine, case["table"])
    key = case.get("key", cols[0]["name"])
    defs = []
    for c in cols:
        d = quote(engine, c["name"]) + " " + engine.types[c["kind"]]
        if c["name"] == key:
            d += " PRIMARY KEY"
        defs.append(d)
    for sql in case.get("prelude", []):
        engine.execute(sql)
    engine.execute("CREATE TABLE %s (%s)" % (table, ", ".join(defs)))
    names = ", ".join(quote(engine, c["name"]) for c in cols)
    marks = ", ".join([engine.placeholder] * len(cols))
    for row in case.get("before", []):
        values = [expected_value(c["kind"], v) for c, v in zip(cols, row)]
        engine.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, names, marks), values)

    script = utf8_copy(case["script"], folder)
    if isinstance(engine, Sqlite) and case.get("dialect") == "SQL Server":
        script = national_as_plain(script, folder)
    code, out, err = engine.run_script(script)
    if code != 0 or err.strip():
        raise JudgeError("%s: the script failed (exit %d): %s%s" % (case["name"], code, out, err))

    key_index = [c["name"] for c in cols].index(key)
    want = {}
    if case.get("keep_before", True):
        for row in case.get("before", []):
            want[int(row[key_index])] = row
    for row in case["rows"]:
        want[int(row[key_index])] = row
    got = engine.rows("SELECT %s FROM %s ORDER BY %s" % (names, table, quote(engine, key)))
    problems = []
    if len(got) != len(want):
        problems.append("%d rows, expected %d" % (len(got), len(want)))
    skip = set(case.get("skip_columns", []))
    precision = case.get("date_precision", "ms")
    for g in got:
        w = want.get(int(g[key_index]))
        if w is None:
            problems.append("unexpected row %r" % (g,))
            continue
        for c, gv, wv in zip(cols, g, w):
            if c["name"] in skip:
                continue
            ev = expected_value(c["kind"], wv)
            if not same(c["kind"], gv, ev, precision):
                problems.append("id %s column %r: got %r, expected %r" % (g[key_index], c["name"], gv, ev))
    if problems:
        raise JudgeError("%s:\n  %s" % (case["name"], "\n  ".join(problems[:20])))


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    folder = tempfile.mkdtemp(prefix="lds_sql_judge_")
    os.chmod(folder, 0o755)
    failures = []
    engine = None
    try:
        engine = ENGINES[manifest["engine"]](folder)
        for case in manifest["cases"]:
            try:
                judge_case(engine, case, folder)
                print("ok   " + case["name"])
            except Exception as e:  # every case is judged; all failures are shown
                failures.append(str(e))
                print("FAIL " + str(e))
    except Exception as e:
        failures.append(str(e))
        print("FAIL " + str(e))
    finally:
        if engine:
            engine.stop()
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
