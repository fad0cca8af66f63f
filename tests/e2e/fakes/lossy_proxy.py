#!/usr/bin/env python3
"""A proxy on 127.0.0.1 in front of a fake partner that loses answers on demand,
for the shell tests. Connections from the client are kept alive for as long
as the client keeps them; every request is passed on to the partner over a
connection of its own and its answer passed back, except where a fault is
asked for:

    lossy_proxy.py UPSTREAM_URL PORT_FILE LOG_FILE [FAULT]...
    FAULT: --lose "METHOD PATH" N    the N-th such request (counted from 1,
                                     whatever connection it came on) reaches the
                                     partner, which acts on it, but the
                                     connection is then closed without a byte
                                     of the answer
           --refuse "METHOD PATH" N  the N-th such request is answered 500
                                     with a Jira error and never reaches the
                                     partner

Every request is logged at once as a JSON line: method, path (without the
query), the connection it came on, its place on that connection (1 for the
first request of a connection) and what became of it ("answered", "lost",
"refused").
"""
from forward import HOP_BY_HOP, forward
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler

from serve_local import serve

upstream_url, port_file, log_file = sys.argv[1:4]
upstream = urllib.parse.urlsplit(upstream_url)
faults = {}
args = sys.argv[4:]
while args:
    kind, route, nth = args[0], args[1], int(args[2])
    if kind not in ("--lose", "--refuse"):
        sys.exit(f"lossy_proxy: unknown fault {kind}")
    faults[(route, nth)] = kind[2:]
    args = args[3:]

lock = threading.Lock()
seen_routes = {}
connections = [0]


def log(entry):
    with lock, open(log_file, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with lock:
            connections[0] += 1
            self.connection_id = connections[0]
        self.served = 0

    def _relay(self):
        self.served += 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        path = self.path.split("?", 1)[0]
        route = f"{self.command} {path}"
        with lock:
            nth = seen_routes.get(route, 0) + 1
            seen_routes[route] = nth
        fault = faults.get((route, nth))
        entry = {"method": self.command, "path": path, "connection": self.connection_id,
                 "place": self.served, "outcome": "answered"}

        if fault == "refuse":
            entry["outcome"] = "refused"
            log(entry)
            data = b'{"errorMessages":["Internal server error"],"errors":{}}'
            self.send_response(500)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return

        status, reason, headers, data = forward(upstream, self.command, self.path, self.headers, body, 30)

        if fault == "lose":
            # The partner acted on it; the client hears nothing, not even a status line.
            entry["outcome"] = "lost"
            log(entry)
            self.close_connection = True
            return

        log(entry)
        self.send_response_only(status, reason)
        for name, value in headers:
            if name.lower() not in HOP_BY_HOP:
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = _relay

    def log_message(self, *args):
        pass


serve(Handler, port_file)
