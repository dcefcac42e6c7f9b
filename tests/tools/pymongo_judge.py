#!/usr/bin/python3
"""Runs Debian's pymongo against lds-test-mongod: the test server must answer a real driver as a server
of its wire version does. Starts its own servers on free loopback ports with a temporary data folder.
usage: pymongo_judge.py path/to/lds-test-mongod"""
import datetime
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import pymongo
    import bson
    from bson.objectid import ObjectId
    from bson.regex import Regex
    from pymongo import monitoring
    from pymongo.errors import OperationFailure
except ImportError as e:
    sys.exit("python3-pymongo is missing (%s): tools/setup.sh installs it" % e)

SERVER = None
COUNT = 250
# How long a client waits for the server: minutes, far beyond a loaded machine; a wait ends with the answer.
WAIT_MS = 300_000


def make_items():
    items = []
    for i in range(COUNT):
        items.append({
            "_id": i,
            "name": "%s %d" % (["Item", "item", "Widget", "gadget"][i % 4], i),
            "price": round(i * 1.25 + (i % 7) * 0.5, 2),
            "qty": (i * 37) % 101,
            "tags": [["red"], ["red", "blue"], [], ["blue", "green", "red"]][i % 4],
            "dims": {"w": i % 10, "h": (i * 3) % 11},
            "parts": [{"p": i % 5, "ok": i % 2 == 0}, {"p": (i + 1) % 5, "ok": True}],
            "when": {"$date": "2024-01-%02dT10:00:00Z" % (i % 28 + 1)},
        })
        if i % 9 == 0:
            items[-1]["note"] = None if i % 2 else "see %d" % i
        if i % 11 == 0:
            items[-1]["qty"] = "unknown"
    return items


def as_python(doc):
    """A source document as pymongo reads it back."""
    out = dict(doc)
    out["when"] = datetime.datetime.strptime(doc["when"]["$date"], "%Y-%m-%dT%H:%M:%SZ")
    return out


class Server:
    def __init__(self, data, *args):
        self.proc = subprocess.Popen([SERVER, "--port", "0", "--data", data] + list(args), stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("lds-test-mongod did not start")
        self.port = int(line)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Listener(monitoring.CommandListener):
    def __init__(self):
        self.started_events, self.succeeded_events = [], []

    def started(self, event):
        self.started_events.append(event)

    def succeeded(self, event):
        self.succeeded_events.append(event)

    def failed(self, event):
        pass

    def names(self):
        return [e.command_name for e in self.started_events]

    def clear(self):
        self.started_events.clear()
        self.succeeded_events.clear()


class Legacy:
    """The legacy messages (OP_QUERY, OP_GET_MORE) the exporter sends, written with pymongo's BSON."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_MS / 1000)
        self.request = 0

    def close(self):
        self.sock.close()

    def _exchange(self, opcode, body):
        self.request += 1
        self.sock.sendall(struct.pack("<iiii", 16 + len(body), self.request, 0, opcode) + body)
        head = self._read(16)
        length, _, response_to, _ = struct.unpack("<iiii", head)
        reply = self._read(length - 16)
        assert response_to == self.request
        flags, cursor_id, starting_from, count = struct.unpack("<iqii", reply[:20])
        return flags, cursor_id, starting_from, bson.decode_all(reply[20:])

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("the server closed the connection")
            data += chunk
        return data

    def query(self, ns, query, skip=0, n_return=0, projection=None):
        body = struct.pack("<i", 0) + ns.encode() + b"\0" + struct.pack("<ii", skip, n_return) + bson.encode(query)
        if projection is not None:
            body += bson.encode(projection)
        return self._exchange(2004, body)

    def get_more(self, ns, cursor_id, n_return=0):
        return self._exchange(2005, struct.pack("<i", 0) + ns.encode() + b"\0" + struct.pack("<iq", n_return, cursor_id))


def client(port, **kw):
    return pymongo.MongoClient("127.0.0.1", port, serverSelectionTimeoutMS=WAIT_MS, connectTimeoutMS=WAIT_MS, **kw)


class TTestMongod(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lds-mongod-judge-")
        cls.items = make_items()
        cls.expected = [as_python(d) for d in cls.items]
        cls.kinds = [{"_id": 1, "big": {"$numberLong": "9007199254740993"},
                      "items": [{"sku": "A", "qty": 1}, 5, [{"sku": "B", "qty": 2}, "x"]]},
                     {"_id": 2, "big": {"$numberLong": "9007199254740992"}, "items": []},
                     {"_id": 3, "big": 9007199254740994.0, "items": [{"qty": 3}]}]
        for db, coll, docs in (("shop", "items", cls.items), ("shop", "empty", []),
                               ("shop", "auto", [{"k": 1}, {"k": 2}]), ("other", "c", [{"a": 1}]),
                               ("shop", "kinds", cls.kinds)):
            os.makedirs(os.path.join(cls.folder, db), exist_ok=True)
            with open(os.path.join(cls.folder, db, coll + ".json"), "w") as f:
                for d in docs:
                    f.write(json.dumps(d) + "\n")
        cls.server = Server(cls.folder)
        cls.secured = Server(cls.folder, "--user", "shop:bob:secret")
        cls.listener = Listener()
        cls.client = client(cls.server.port, event_listeners=[cls.listener])
        cls.db = cls.client.shop

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.server.stop()
        cls.secured.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.listener.clear()

    def where(self, test):
        return [d for d in self.expected if test(d)]

    def test_handshake_claims_the_wire_version_it_serves(self):
        hello = self.client.admin.command("isMaster")
        self.assertEqual(hello["maxWireVersion"], 5)
        self.assertTrue(hello["ismaster"])

    def test_find_all_over_several_batches(self):
        docs = list(self.db["items"].find().batch_size(7))
        self.assertEqual(docs, self.expected)
        names = self.listener.names()
        self.assertEqual(names[0], "find")
        self.assertEqual(names.count("getMore"), COUNT // 7)
        first = self.listener.succeeded_events[0].reply["cursor"]
        self.assertEqual(first["ns"], "shop.items")
        self.assertEqual(len(first["firstBatch"]), 7)
        self.assertNotEqual(first["id"], 0)
        self.assertEqual(self.listener.succeeded_events[-1].reply["cursor"]["id"], 0)

    def test_find_default_batches_and_ids_given_at_load(self):
        self.assertEqual(len(list(self.db["items"].find())), COUNT)
        self.assertEqual(self.listener.names(), ["find", "getMore"])
        self.assertEqual(len(self.listener.succeeded_events[0].reply["cursor"]["firstBatch"]), 101)
        auto = list(self.db["auto"].find())
        self.assertEqual([d["k"] for d in auto], [1, 2])
        self.assertTrue(all(isinstance(d["_id"], ObjectId) for d in auto))
        self.assertEqual(list(self.db["empty"].find()), [])
        self.assertEqual(list(self.db["missing"].find()), [])

    def test_filters(self):
        cases = [
            ({"name": {"$regex": "^item"}}, lambda d: d["name"].startswith("item")),
            ({"name": {"$regex": "^item", "$options": "i"}}, lambda d: d["name"].lower().startswith("item")),
            ({"name": re.compile(r"^(widget|gadget) \d*5$", re.I)},
             lambda d: re.match(r"^(widget|gadget) \d*5$", d["name"], re.I)),
            ({"name": Regex("T 1", "ix")}, lambda d: "t1" in d["name"].lower()),
            ({"name": {"$not": re.compile("^I")}}, lambda d: not d["name"].startswith("I")),
            ({"price": {"$not": {"$gt": 100}}}, lambda d: not d["price"] > 100),
            ({"qty": {"$not": {"$lt": 50}}}, lambda d: not (isinstance(d["qty"], int) and d["qty"] < 50)),
            ({"tags": {"$all": ["red", "blue"]}}, lambda d: "red" in d["tags"] and "blue" in d["tags"]),
            ({"tags": {"$all": []}}, lambda d: False),
            ({"tags": {"$size": 0}}, lambda d: d["tags"] == []),
            ({"tags": {"$size": 2}}, lambda d: len(d["tags"]) == 2),
            ({"tags": {"$in": [re.compile("^gr")]}}, lambda d: "green" in d["tags"]),
            ({"parts": {"$elemMatch": {"p": 4, "ok": True}}},
             lambda d: any(p["p"] == 4 and p["ok"] for p in d["parts"])),
            ({"parts": {"$elemMatch": {"p": {"$gte": 3}, "ok": False}}},
             lambda d: any(p["p"] >= 3 and not p["ok"] for p in d["parts"])),
            ({"dims.w": {"$elemMatch": {"$gt": 1}}}, lambda d: False),
            ({"qty": {"$type": "string"}}, lambda d: isinstance(d["qty"], str)),
            ({"qty": {"$type": 16}}, lambda d: isinstance(d["qty"], int)),
            ({"price": {"$type": "double"}}, lambda d: isinstance(d["price"], float)),
            ({"price": {"$type": ["int", "string"]}}, lambda d: isinstance(d["price"], int)),
            ({"note": {"$type": "null"}}, lambda d: "note" in d and d["note"] is None),
            ({"tags": {"$type": "array"}}, lambda d: True),
            ({"dims": {"$type": "object"}, "qty": {"$type": "number"}}, lambda d: not isinstance(d["qty"], str)),
            ({"note": None}, lambda d: d.get("note") is None),
            ({"$nor": [{"tags": "red"}, {"dims.w": {"$lt": 5}}]},
             lambda d: "red" not in d["tags"] and not d["dims"]["w"] < 5),
            ({"$or": [{"_id": {"$lt": 3}}, {"name": {"$regex": "9$"}}], "price": {"$gte": 2}},
             lambda d: (d["_id"] < 3 or d["name"].endswith("9")) and d["price"] >= 2),
            ({"when": {"$gte": datetime.datetime(2024, 1, 27)}}, lambda d: d["when"].day >= 27),
        ]
        for flt, test in cases:
            with self.subTest(filter=flt):
                self.assertEqual(list(self.db["items"].find(flt).batch_size(9)), self.where(test))

    def test_refused_filters(self):
        cases = [
            ({"$foo": 1}, 2), ({"name": {"$regex": "("}}, 51091), ({"name": {"$regex": "a", "$options": "q"}}, 51108),
            ({"tags": {"$size": "x"}}, 2), ({"tags": {"$all": 1}}, 2), ({"name": {"$not": 1}}, 2),
            ({"qty": {"$type": "word"}}, 2), ({"parts": {"$elemMatch": 1}}, 2), ({"name": {"$options": "i"}}, 2),
        ]
        for flt, code in cases:
            with self.subTest(filter=flt):
                with self.assertRaises(OperationFailure) as ctx:
                    list(self.db["items"].find(flt))
                self.assertEqual(ctx.exception.code, code)

    def test_projection(self):
        docs = list(self.db["items"].find({"_id": {"$lt": 20}}, {"name": 1, "dims.h": 1, "_id": 0}).batch_size(6))
        self.assertEqual(docs, [{"name": d["name"], "dims": {"h": d["dims"]["h"]}} for d in self.expected[:20]])
        docs = list(self.db["items"].find({"_id": 5}, {"tags": 0, "parts": 0, "when": 0}))
        self.assertEqual(docs, [{k: v for k, v in self.expected[5].items() if k not in ("tags", "parts", "when")}])
        def only(*names):
            return lambda d: {k: v for k, v in d.items() if k in names}

        def without(*names):
            return lambda d: {k: v for k, v in d.items() if k not in names}

        for projection, shape in (({"_id": 1}, only("_id")), ({"_id": 0}, without("_id")),
                                  ({"_id": 0, "qty": 1, "name": True}, only("name", "qty")),
                                  ({"dims.w": 1, "price": 1.0}, lambda d: dict(only("_id", "price")(d), dims={"w": d["dims"]["w"]})),
                                  ({"dims.w": 0, "parts": 0, "_id": False},
                                   lambda d: dict(without("_id", "parts")(d), dims={"h": d["dims"]["h"]}))):
            with self.subTest(projection=projection):
                docs = list(self.db["items"].find({"_id": {"$lt": 30}}, projection))
                self.assertEqual([list(d.items()) for d in docs], [list(shape(d).items()) for d in self.expected[:30]])
        with self.assertRaises(OperationFailure) as ctx:
            list(self.db["items"].find({}, {"name": 1, "tags": 0}))
        self.assertEqual(ctx.exception.code, 2)

    def test_sort_skip_limit(self):
        key = lambda d: (-d["price"], d["_id"])  # noqa: E731
        got = list(self.db["items"].find().sort([("price", -1), ("_id", 1)]).skip(13).limit(40).batch_size(6))
        self.assertEqual(got, sorted(self.expected, key=key)[13:53])
        self.assertEqual(self.listener.names().count("getMore"), 6)
        self.assertEqual(self.listener.succeeded_events[-1].reply["cursor"]["id"], 0)
        self.assertEqual(list(self.db["items"].find().skip(240).batch_size(4)), self.expected[240:])
        self.assertEqual(list(self.db["items"].find().limit(3)), self.expected[:3])
        self.assertEqual(list(self.db["items"].find().limit(-5)), self.expected[:5])
        self.assertEqual(self.listener.succeeded_events[-1].reply["cursor"]["id"], 0)
        self.assertEqual(list(self.db["items"].find({"tags": "blue"}).skip(10).limit(7)),
                         self.where(lambda d: "blue" in d["tags"])[10:17])
        by_name = list(self.db["items"].find({}, {"name": 1}).sort("name", 1))
        self.assertEqual([d["name"] for d in by_name], sorted(d["name"] for d in self.expected))

    def test_cursor_closed_early_is_killed(self):
        cursor = self.db["items"].find().batch_size(5)
        next(cursor)
        cursor_id = cursor.cursor_id
        cursor.close()
        kill = [e for e in self.listener.succeeded_events if e.command_name == "killCursors"]
        self.assertEqual(len(kill), 1)
        self.assertEqual(kill[0].reply["cursorsKilled"], [cursor_id])
        with self.assertRaises(OperationFailure) as ctx:
            self.db.command("getMore", cursor_id, collection="items")
        self.assertEqual(ctx.exception.code, 43)

    def test_counts(self):
        items = self.db["items"]
        self.assertEqual(items.count_documents({}), COUNT)
        self.assertEqual(items.count_documents({"tags": "red"}), len(self.where(lambda d: "red" in d["tags"])))
        self.assertEqual(items.count_documents({"tags": "red"}, skip=10, limit=20), 20)
        self.assertEqual(items.estimated_document_count(), COUNT)
        self.assertEqual(self.db.command("count", "items", query={"name": {"$regex": "^W"}})["n"],
                         len(self.where(lambda d: d["name"].startswith("W"))))
        self.assertEqual(self.db["empty"].count_documents({}), 0)
        self.assertEqual(self.db["missing"].count_documents({}), 0)

    def test_lists(self):
        self.assertEqual(sorted(self.db.list_collection_names()), ["auto", "empty", "items", "kinds"])
        self.assertEqual([c["name"] for c in self.db.list_collections(filter={"name": "items"})], ["items"])
        self.assertTrue({"shop", "other"} <= set(self.client.list_database_names()))

    def test_invalid_namespaces_fail_as_a_real_server_fails_them(self):
        for name in ["", "a$b", ".c"]:
            with self.subTest(collection=name):
                with self.assertRaises(OperationFailure) as ctx:
                    self.db.command("find", name)
                self.assertEqual(ctx.exception.code, 73)
                self.assertEqual(ctx.exception.details["errmsg"], "Invalid namespace specified 'shop.%s'" % name)
                self.assertEqual(ctx.exception.details["codeName"], "InvalidNamespace")
        with self.assertRaises(OperationFailure) as ctx:
            self.db.command("count", "")
        self.assertEqual(ctx.exception.code, 73)

    def test_legacy_queries_share_the_commands_scan(self):
        legacy = Legacy(self.server.port)
        try:
            want = [d["name"] for d in self.where(lambda d: d["name"].startswith("W"))]
            flags, cursor, start, docs = legacy.query("shop.items", {"$query": {"name": {"$regex": "^W"}},
                                                                     "$orderby": {"_id": 1}}, 3, 10, {"name": 1})
            self.assertEqual((flags, start, [d["name"] for d in docs]), (0, 0, want[3:13]))
            self.assertNotEqual(cursor, 0)
            flags, cursor, start, docs = legacy.get_more("shop.items", cursor)
            self.assertEqual((flags, cursor, start, [d["name"] for d in docs]), (0, 0, 10, want[13:]))
            flags, cursor, _, docs = legacy.query("shop.items", {"tags": {"$size": 3}}, 0, -4)
            self.assertEqual((cursor, docs), (0, self.where(lambda d: len(d["tags"]) == 3)[:4]))
            for ns in ("shop.", "shop.a$b", ".items", "shop"):
                with self.subTest(ns=ns):
                    flags, cursor, _, docs = legacy.query(ns, {})
                    self.assertEqual((flags, docs), (2, [{"$err": "Invalid ns [%s]" % ns, "code": 73}]))
        finally:
            legacy.close()

    def test_answers_as_a_5_0_server_on_numbers_arrays_natural_order_and_depth(self):
        kinds = self.db["kinds"]
        # A 64-bit integer and a double compare exactly, never through a double.
        for flt, ids in (({"big": 9007199254740992.0}, [2]), ({"big": {"$gt": 9007199254740992.0}}, [1, 3]),
                         ({"big": {"$lt": 9007199254740993}}, [2]), ({"big": {"$gte": 9007199254740994.0}}, [3]),
                         ({"big": bson.int64.Int64(9007199254740994)}, [3])):
            with self.subTest(filter=flt):
                self.assertEqual([d["_id"] for d in kinds.find(flt).sort("_id", 1)], ids)
        # A projection goes into arrays of documents (and arrays in them); an inclusion keeps no other element.
        self.assertEqual(list(kinds.find({}, {"items.sku": 1}).sort("_id", 1)),
                         [{"_id": 1, "items": [{"sku": "A"}, [{"sku": "B"}]]}, {"_id": 2, "items": []},
                          {"_id": 3, "items": [{}]}])
        self.assertEqual(list(kinds.find({"_id": 1}, {"items.qty": 0, "big": 0})),
                         [{"_id": 1, "items": [{"sku": "A"}, 5, [{"sku": "B"}, "x"]]}])
        # $natural is the collection's own order, or its reverse.
        self.assertEqual(list(self.db["items"].find().sort("$natural", -1).limit(5)), self.expected[::-1][:5])
        self.assertEqual(list(self.db["items"].find().sort("$natural", 1).skip(3).limit(4)), self.expected[3:7])
        # A query deeper than the server reads is answered with an error, and the connection stays.
        legacy = Legacy(self.server.port)
        try:
            def nested(levels):
                value = 1
                for _ in range(levels - 1):
                    value = [value]
                return {"a": value}
            flags, _, _, docs = legacy.query("shop.kinds", nested(196))
            self.assertEqual((flags, docs), (0, []))
            flags, _, _, docs = legacy.query("shop.kinds", nested(197))
            self.assertEqual(flags, 2)
            self.assertEqual(docs[0]["code"], 15)
            self.assertIn("196", docs[0]["$err"])
            flags, _, _, docs = legacy.query("shop.kinds", {"_id": 2})
            self.assertEqual([d["_id"] for d in docs], [2])
        finally:
            legacy.close()

    def test_logins(self):
        port = self.secured.port
        for mechanism in ("SCRAM-SHA-1", "MONGODB-CR"):
            with self.subTest(mechanism=mechanism):
                good = client(port, username="bob", password="secret", authSource="shop", authMechanism=mechanism)
                self.assertEqual(good.shop["items"].count_documents({}), COUNT)
                self.assertEqual(len(list(good.shop["items"].find().batch_size(50))), COUNT)
                good.close()
                for user, password in (("bob", "wrong"), ("eve", "secret")):
                    bad = client(port, username=user, password=password, authSource="shop", authMechanism=mechanism)
                    with self.assertRaises(OperationFailure) as ctx:
                        bad.shop["items"].find_one()
                    self.assertEqual(ctx.exception.code, 18)
                    bad.close()
        anonymous = client(port)
        with self.assertRaises(OperationFailure) as ctx:
            anonymous.shop["items"].find_one()
        self.assertEqual(ctx.exception.code, 13)
        anonymous.close()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
