#!/usr/bin/env python3
"""A scripted HTTP partner on 127.0.0.1 for the shell tests: each route
answers its replies in order (the last one repeats), records every request
as a JSON line and writes its port to a file.

    scripted_http.py PORT_FILE LOG_FILE SCRIPT_JSON
    SCRIPT_JSON: {"POST /path": [[status, "body"], ...], ...}
"""
import json
import sys
from http.server import BaseHTTPRequestHandler

from serve_local import serve

port_file, log_file, script_file = sys.argv[1:4]
script = json.load(open(script_file))
served = {}


class Handler(BaseHTTPRequestHandler):
    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        route = f"{self.command} {self.path}"
        with open(log_file, "a") as log:
            log.write(json.dumps({"route": route, "headers": dict(self.headers), "body": body}) + "\n")
        replies = script.get(route)
        if not replies:
            status, text = 404, '{"error":"no route"}'
        else:
            i = served.get(route, 0)
            served[route] = i + 1
            status, text = replies[min(i, len(replies) - 1)]
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = _answer

    def log_message(self, *args):
        pass


serve(Handler, port_file)
