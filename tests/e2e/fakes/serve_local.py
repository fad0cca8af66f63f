"""Serving a fake partner's handler on 127.0.0.1 for the shell tests."""
import os
from http.server import ThreadingHTTPServer


def serve(handler, port_file):
    """Serves `handler` on a free port of 127.0.0.1 and writes the port to
    `port_file` in one rename, so a reader never sees half a number."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()
