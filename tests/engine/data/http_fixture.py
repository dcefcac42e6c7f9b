#!/usr/bin/python3
"""A small HTTP server for the downloader tests, on 127.0.0.1 and a free port (printed first).

/file        2000 bytes with their length
/redirect    302 to /file
/missing     404
/cut         announces 5000 bytes, sends 1000 and closes the connection
/short       announces 2500 bytes, sends the 2000 of /file and ends the connection
/chunked     3000 bytes in 30 chunks, no length
/slow        announces 100000 bytes and sends them slowly
"""
import http.server
import socket
import sys
import time

BODY = bytes((i * 7) % 256 for i in range(2000))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, data, length=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data) if length is None else length))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        if self.path == "/file":
            self.send_body(BODY)
        elif self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/file")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/cut":
            self.send_body(BODY[:1000], length=5000)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif self.path == "/short":
            self.send_body(BODY, length=2500)
            self.close_connection = True
        elif self.path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(30):
                chunk = bytes([65 + i % 26]) * 100
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
                time.sleep(0.01)
            self.wfile.write(b"0\r\n\r\n")
        elif self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(100):
                    self.wfile.write(b"x" * 1000)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        else:
            self.send_error(404, "Not Found")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
