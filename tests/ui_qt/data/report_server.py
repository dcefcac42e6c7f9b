#!/usr/bin/python3
"""The maker's web server as the error report and the update check see it, on 127.0.0.1 and a free
port (printed first). Usage: report_server.py STATE_DIR

GET  /versioncheck.php   answers STATE_DIR/version_status (default 200) with STATE_DIR/version_body,
                         after STATE_DIR/delay seconds (default 0)
POST /report_exception.php  answers STATE_DIR/report_status with STATE_DIR/report_body

Every request is appended to STATE_DIR/requests.jsonl as one JSON line: method, path and, for a
multipart POST, its parts as python's email parser reads them (name, file name, content type,
charset, transfer encoding, the text of text parts, the bytes of file parts in hex).
"""
import email.parser
import email.policy
import http.server
import json
import os
import sys
import time

STATE = sys.argv[1]


def setting(name, default):
    path = os.path.join(STATE, name)
    if os.path.exists(path):
        with open(path, "rb") as f:
            return f.read()
    return default


def record(entry):
    with open(os.path.join(STATE, "requests.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def parse_form(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    parts = []
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        entry = {
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "encoding": part.get("Content-Transfer-Encoding"),
        }
        if entry["filename"] is None:
            entry["text"] = payload.decode("utf-8")
        else:
            entry["hex"] = payload.hex()
        parts.append(entry)
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        record({"method": "GET", "path": self.path})
        time.sleep(float(setting("delay", b"0")))
        if self.path.startswith("/versioncheck.php"):
            self.answer(int(setting("version_status", b"200")), setting("version_body", b""))
        else:
            self.answer(404, b"not found")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        entry = {"method": "POST", "path": self.path}
        content_type = self.headers.get("Content-Type", "")
        if content_type.startswith("multipart/form-data"):
            entry["parts"] = parse_form(content_type, body)
        record(entry)
        if self.path == "/report_exception.php":
            self.answer(int(setting("report_status", b"200")), setting("report_body", b"<p>Thank you</p>"))
        else:
            self.answer(404, b"not found")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
