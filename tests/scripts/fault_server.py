#!/usr/bin/env python3
"""A small HTTP server that answers badly on purpose, for transfer tests.

    fault_server.py PORT_FILE

Listens on 127.0.0.1 at a free port, writes the port to PORT_FILE, and serves (after
any number of leading folders):
    /status/CODE            that status with a short body
    /nolength/N             N bytes without Content-Length (the connection closes)
    /short/N/M              Content-Length N, then only M bytes and the connection closes
    /empty                  Content-Length 0
    /slow/N                 Content-Length N, 1 KiB every 50 ms until done or the client leaves
    /echo[/...]             the request line and headers as the body
    /redirect/URL-REST      302 to http://REST (for example /redirect/localhost:PORT/x)
    /goto/LOCATION          302 to LOCATION exactly as written (any scheme)
    /loop[/...]             302 to the same path, without end
    /answer/CODE            status CODE with Content-Length and a short HTML body, no Location
    /hang[/...]             reads the request and never answers
    /stall/N                status 200 with Content-Length N, then nothing more
    /badlength              "Content-Length: 12abc" and a 5-byte body on a kept-alive connection
    /hits/KEY               the number of requests so far whose path held KEY (counted on
                            every request, this one excluded)
  Byte ranges ("Range: bytes=S-", honoured only with an If-Range equal to the ETag, or
  without If-Range); N pattern bytes with ETag "KEY-N":
    /ranged/N/KEY           206 with the rest of the file, or 200 with all of it
    /dropfirst/N/M/KEY      as ranged, but the first request for KEY stops after M bytes
                            of its body and the connection closes
    /dropalways/N/M/KEY     every answer stops after M bytes of its body
    /norange/N/KEY          an ETag, and yet 200 with the whole file to every range
    /badrange/WHAT/N/KEY    200 to a plain request; to a range a 206 whose Content-Range
                            lies: WHAT is "start" (one byte later) or "total" (1000 more)
    /overlong/N/M           Content-Length N, then M (more) bytes, and the connection closes
"""
import http.server
import socketserver
import sys
import threading
import time

# Every request path seen, for /hits/.
SEEN = []
SEEN_LOCK = threading.Lock()


def body_of(n):
    pattern = bytes(range(256))
    return (pattern * (n // 256 + 1))[:n]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_plain(self, code, body, length=None, close=False):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if close:
            self.close_connection = True

    def do_GET(self):
        if not self.path.startswith("/hits/"):
            with SEEN_LOCK:
                SEEN.append(self.path)
        parts = [p for p in self.path.split("/") if p]
        try:
            self.route(parts)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    KINDS = ("status", "nolength", "short", "empty", "slow", "echo", "redirect", "goto", "loop",
             "answer", "hang", "stall", "badlength", "hits", "ranged", "dropfirst", "dropalways",
             "norange", "badrange", "overlong")

    def requested_start(self, etag):
        # The first byte asked for, 0 for the whole file.
        wanted = self.headers.get("Range", "")
        if not wanted.startswith("bytes=") or not wanted.endswith("-"):
            return 0
        condition = self.headers.get("If-Range")
        if condition is not None and condition != etag:
            return 0
        try:
            return int(wanted[6:-1])
        except ValueError:
            return 0

    def send_ranged(self, n, key, limit=None, ranges=True, lie=None):
        # The file of n pattern bytes from the asked start; limit: bytes of the body sent
        # before the connection closes.
        etag = '"%s-%d"' % (key, n)
        start = self.requested_start(etag) if ranges else 0
        if start >= n and start > 0:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % n)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = body_of(n)[start:]
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", "Mon, 04 Jan 2027 10:00:00 GMT")
        self.send_header("Accept-Ranges", "bytes" if ranges else "none")
        self.send_header("Content-Length", str(len(body)))
        if start:
            first, total = start, n
            if lie == "start":
                first += 1
            elif lie == "total":
                total += 1000
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, n - 1, total))
        if limit is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body if limit is None else body[:limit])
        self.wfile.flush()

    def send_length_headers(self, length):
        # A 200 whose body follows: its headers with the length given.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def hold(self):
        # Keeps the connection open without a byte more until the client leaves.
        self.close_connection = True
        try:
            while self.rfile.read(1):
                pass
        except OSError:
            pass


    def route(self, parts):
        # The route is the first known step, so that any folder may come before it.
        while parts and parts[0] not in self.KINDS:
            parts = parts[1:]
        kind = parts[0] if parts else ""
        if kind == "status":
            code = int(parts[1])
            body = b"status %d\n" % code
            self.send_plain(code, body, len(body))
        elif kind == "nolength":
            n = int(parts[1])
            # Without a length the end of the body is the end of the connection.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body_of(n))
            self.wfile.flush()
            self.close_connection = True
        elif kind == "short":
            n, m = int(parts[1]), int(parts[2])
            self.send_plain(200, body_of(m), n, close=True)
        elif kind == "empty":
            self.send_plain(200, b"", 0)
        elif kind == "slow":
            n = int(parts[1])
            self.send_length_headers(n)
            data = body_of(n)
            for start in range(0, n, 1024):
                self.wfile.write(data[start:start + 1024])
                self.wfile.flush()
                time.sleep(0.05)
        elif kind == "echo":
            text = self.requestline + "\r\n" + str(self.headers)
            body = text.encode("latin-1", "replace")
            self.send_plain(200, body, len(body))
        elif kind == "redirect":
            self.send_response(302)
            self.send_header("Location", "http://" + "/".join(parts[1:]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "goto":
            self.send_response(302)
            self.send_header("Location", self.path.split("/goto/", 1)[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "loop":
            self.send_response(302)
            self.send_header("Location", self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "answer":
            code = int(parts[1])
            body = b"<html><body>moved somewhere</body></html>\n"
            self.send_response(code)
            self.send_header("Content-Type", "text/html")
            # Bodies are not allowed with 1xx, 204 and 304: those carry none.
            if code >= 200 and code not in (204, 304):
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                self.end_headers()
            self.wfile.flush()
        elif kind == "hang":
            self.hold()
        elif kind == "stall":
            self.send_length_headers(int(parts[1]))
            self.wfile.flush()
            self.hold()
        elif kind == "badlength":
            self.send_length_headers("12abc")
            self.wfile.write(body_of(5))
            self.wfile.flush()
            self.hold()
        elif kind == "ranged":
            self.send_ranged(int(parts[1]), parts[2])
        elif kind == "dropfirst":
            n, m, key = int(parts[1]), int(parts[2]), parts[3]
            with SEEN_LOCK:
                first = sum(1 for seen in SEEN if key in seen) == 1
            self.send_ranged(n, key, limit=m if first else None)
        elif kind == "dropalways":
            self.send_ranged(int(parts[1]), parts[3], limit=int(parts[2]))
        elif kind == "norange":
            self.send_ranged(int(parts[1]), parts[2], ranges=False)
        elif kind == "badrange":
            self.send_ranged(int(parts[2]), parts[3], lie=parts[1])
        elif kind == "overlong":
            n, m = int(parts[1]), int(parts[2])
            self.send_plain(200, body_of(m), n, close=True)
        elif kind == "hits":
            key = self.path.split("/hits/", 1)[1]
            with SEEN_LOCK:
                count = sum(1 for seen in SEEN if key in seen)
            body = b"%d\n" % count
            self.send_plain(200, body, len(body))
        else:
            self.send_plain(404, b"unknown\n", 8)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1] + ".new", "w") as f:
        f.write("%d\n" % server.server_address[1])
    import os
    os.replace(sys.argv[1] + ".new", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
