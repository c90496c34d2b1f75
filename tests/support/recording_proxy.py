#!/usr/bin/python3
"""An HTTP proxy that asks for Basic credentials and records what each
request brought, so a test can see which requests carried the password.

usage: recording_proxy.py PORT_FILE RECORD_FILE USER PASSWORD [LOCAL_DOMAIN]

Listens on a free loopback port, written to PORT_FILE once it listens. Each
request adds one line to RECORD_FILE: "<method> <url> <credentials>", the
credentials as "user:password" (or "-" when none came). A request without
the right credentials is answered 407 (with USER "-" none is asked for); the others are passed on to their
host and its answer passed back. A host under LOCAL_DOMAIN (".plenk.test")
is reached on loopback: a web engine never proxies loopback addresses, so a
test names the local service that way for its pages to come through here.
"""
import base64
import http.client
import os
import http.server
import sys
import threading
import urllib.parse

port_file, record_file, user, password = sys.argv[1:5]
local_domain = sys.argv[5] if len(sys.argv) > 5 else None
expected = f"{user}:{password}"
record_lock = threading.Lock()

HOP_BY_HOP = {"connection", "keep-alive", "proxy-authorization", "proxy-authenticate", "proxy-connection",
              "te", "trailer", "transfer-encoding", "upgrade"}


def credentials(header):
    if not header or not header.lower().startswith("basic "):
        return "-"
    try:
        return base64.b64decode(header[6:].strip()).decode("utf-8", "replace")
    except ValueError:
        return "?"


class Proxy(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def relay(self):
        given = credentials(self.headers.get("Proxy-Authorization"))
        with record_lock, open(record_file, "a") as record:
            record.write(f"{self.command} {self.path} {given}\n")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        if user != "-" and given != expected:
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="recording proxy"')
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        target = urllib.parse.urlsplit(self.path)
        path = target.path + ("?" + target.query if target.query else "")
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
        host = target.hostname
        if local_domain and host.endswith(local_domain):
            host = "127.0.0.1"
        upstream = http.client.HTTPConnection(host, target.port or 80, timeout=60)
        try:
            upstream.request(self.command, path or "/", body=body, headers=headers)
            answer = upstream.getresponse()
            data = answer.read()
        except OSError as error:
            self.send_error(502, str(error))
            return
        finally:
            upstream.close()
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in HOP_BY_HOP and name.lower() != "content-length":
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = relay


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
with open(port_file + ".part", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever()
