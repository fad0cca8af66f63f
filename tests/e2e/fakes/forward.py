"""Passes one request on to the partner behind a test proxy and reads its whole
answer: (status, reason, headers, body). Hop-by-hop headers stay behind."""

import http.client

HOP_BY_HOP = {"connection", "keep-alive", "transfer-encoding", "content-length", "proxy-connection"}


def forward(upstream, command, path, headers, body, timeout):
    conn = http.client.HTTPConnection(upstream.hostname, upstream.port, timeout=timeout)
    conn.putrequest(command, path, skip_host=True, skip_accept_encoding=True)
    for name, value in headers.items():
        if name.lower() not in HOP_BY_HOP:
            conn.putheader(name, value)
    if body is not None:
        conn.putheader("Content-Length", str(len(body)))
    conn.endheaders(body)
    answer = conn.getresponse()
    data = answer.read()
    result = (answer.status, answer.reason, answer.getheaders(), data)
    conn.close()
    return result
