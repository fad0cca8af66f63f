"""A proxy on 127.0.0.1 in front of the fake Jira that misbehaves as it is
told, step by step, for the randomized sync test (sync_fuzz.py), which runs
it on a thread of its own.

Connections from the client are kept alive for as long as the client keeps
them; every request is passed on to Jira over a connection of its own. The
test arms a plan before each step: a fault for the N-th request of the step
(key "N": counted from 1 in the order they arrive, whatever connection they
came on) or for the K-th request of the step with a method and path (key
"METHOD /PATH#K", the path after "/rest/api/3", without the query),
issues that answer 404 throughout the step, and whether every change is
answered slowly (so that two processes overlap). Faults:

    drop   Jira acts on the request; the connection is closed without a byte
           of the answer (a lost answer)
    cut    the connection is closed before the request reaches Jira
    e400, e403, e500, e503
           answered with that status and a Jira error; Jira never sees it
    slow   Jira acts at once; the answer comes SLOW_SECONDS later
    s502, s504
           Jira acts on the request; the client gets that status with a
           gateway's HTML page in place of Jira's answer (a gateway that gave
           up waiting, or lost Jira's answer, after Jira stored the change)

Jira keeps a worklog's start to the second: the milliseconds of a `started`
sent in a POST or PUT are stored (and answered) as ".000".

An issue listed as missing answers every request with Jira's 404 for an
issue that does not exist (a mistyped key).
"""
from forward import HOP_BY_HOP, forward
import json
import re
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SLOW_SECONDS = 0.6
STARTED_MS = re.compile(r'("started"\s*:\s*"[0-9T:-]{19})\.\d{3}')
ISSUE_PATH = re.compile(r"^/rest/api/3/issue/([^/?]+)")
STATUS_TEXT = {400: "Bad Request", 403: "Forbidden", 404: "Not Found", 500: "Internal Server Error",
               502: "Bad Gateway", 503: "Service Unavailable", 504: "Gateway Timeout"}


class FaultProxy:
    def __init__(self, upstream_url):
        self.upstream = urllib.parse.urlsplit(upstream_url)
        self.lock = threading.Lock()
        self.plan = {}
        self.missing = set()
        self.slow_changes = False
        self.count = 0
        self.routes = {}
        self.log = []
        proxy = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _relay(self):
                proxy._relay(self)

            do_GET = do_POST = do_PUT = do_DELETE = _relay

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.02},
                                       daemon=True)
        self.thread.start()

    def arm(self, plan=None, missing=(), slow_changes=False):
        """Faults for the next step: {N: fault}; issues that answer 404; whether
        every change (not a read) the plan leaves alone is answered slowly."""
        with self.lock:
            self.plan = {str(k): v for k, v in (plan or {}).items()}
            self.missing = set(missing)
            self.slow_changes = slow_changes
            self.count = 0
            self.routes = {}
            self.log = []

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def _answer(self, handler, status, body):
        data = json.dumps(body).encode()
        handler.send_response_only(status, STATUS_TEXT.get(status, ""))
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)

    def _relay(self, handler):
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else None
        path = handler.path.split("?", 1)[0]
        route = f"{handler.command} {path.removeprefix('/rest/api/3')}"
        with self.lock:
            self.count += 1
            nth = self.count
            self.routes[route] = self.routes.get(route, 0) + 1
            fault = self.plan.get(str(nth)) or self.plan.get(f"{route}#{self.routes[route]}")
            if fault is None and self.slow_changes and handler.command != "GET":
                fault = "slow"
            issue = ISSUE_PATH.match(path)
            missing = bool(issue and urllib.parse.unquote(issue.group(1)) in self.missing)
            self.log.append((nth, f"{route}#{self.routes[route]}", "missing" if missing else fault or "answered"))

        if missing:
            self._answer(handler, 404, {"errorMessages": ["Issue does not exist or you do not have permission "
                                                          "to see it."], "errors": {}})
            return
        if fault == "cut":
            handler.close_connection = True
            return
        if fault and fault.startswith("e"):
            status = int(fault[1:])
            self._answer(handler, status, {"errorMessages": [f"Refused ({status})"], "errors": {}})
            return

        if body is not None and handler.command in ("POST", "PUT"):
            body = STARTED_MS.sub(r"\1.000", body.decode("utf-8")).encode("utf-8")
        status, reason, headers, data = forward(self.upstream, handler.command, handler.path, handler.headers, body, 60)

        if fault == "drop":
            handler.close_connection = True
            return
        if fault and fault.startswith("s") and fault[1:].isdigit():
            status = int(fault[1:])
            page = (f"<html><head><title>{status} {STATUS_TEXT[status]}</title></head><body>"
                    f"<h1>{status} {STATUS_TEXT[status]}</h1></body></html>").encode()
            handler.send_response_only(status, STATUS_TEXT[status])
            handler.send_header("Content-Type", "text/html")
            handler.send_header("Content-Length", str(len(page)))
            handler.end_headers()
            handler.wfile.write(page)
            return
        if fault == "slow":
            time.sleep(SLOW_SECONDS)
        handler.send_response_only(status, reason)
        for name, value in headers:
            if name.lower() not in HOP_BY_HOP:
                handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)
