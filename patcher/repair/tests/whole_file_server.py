#!/usr/bin/env python3
"""A file server without range support, for the repair's fall-back to whole files.

    whole_file_server.py PORT_FILE ROOT

Serves the files below ROOT (made when missing) on a free port of 127.0.0.1 (written to PORT_FILE) and
answers every request, a range request too, with 200 and the whole file, as servers
that do not know "Range" do. Every request path is appended to PORT_FILE.log.
"""
import http.server
import os
import socket
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(LOG, "a") as log:
            log.write("%s %s\n" % (self.path, self.headers.get("Range", "-")))
        super().do_GET()


if __name__ == "__main__":
    port_file = sys.argv[1]
    ROOT = sys.argv[2]
    LOG = port_file + ".log"
    open(LOG, "w").close()
    os.makedirs(ROOT, exist_ok=True)
    os.chdir(ROOT)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()
