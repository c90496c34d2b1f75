#!/usr/bin/env python3
"""The local stand-in for the PLENK service, for tests and the demo.

Python standard library only. It listens on a loopback port (a free one by
default), answers the web operations under /PLENK.WebApp.Public/Services/,
and records every request it gets as one JSON line, so tests can check what
the client really sent (the log file masks passwords; the control API's
list keeps them).

Replies come from three places, first match wins:
  1. scripted replies, set at run time through the control API;
  2. handlers registered in operations.py (one function per operation);
  3. 404.

Control API (JSON over HTTP, on the same port):
  POST /__control/reply     {"operation": "GetAgentConfiguration", "status": 200,
                             "body": "...", "envelope": true, "times": 1,
                             "delay": 0.0, "headers": {...}, "content_type": "..."}
                            ("path" in place of "operation" scripts a page)
                            "times" omitted = the reply sticks until reset;
                            "envelope": wrap the body in the string element;
                            "fault": "error", "error:<CODE>", "token_expired",
                            "404" or "500" in the operation's own reply shape
                            ("message": the error reply's message); the
                            operation does nothing else (a scripted outcome
                            report is not heard);
                            "fixture": a configuration reply by name
                            (operations.configuration_fixture), enveloped;
                            "hold": true keeps the reply back until released;
                            "drop": true closes the connection unanswered.
  POST /__control/release   {"operation": "..."}: the held replies of that operation go out
  POST /__control/unscript  {"operation": "..."}: that operation's scripted replies are forgotten
  POST /__control/expire    {"token": "..."}: every later operation of that
                            session (its AgentTokenID in contactInfoXML) is
                            refused with TOKEN_EXPIRED in the operation's own shape;
                            {"operation": "..."}: the session of that operation's
                            next request expires there (that request refused too)
  POST /__control/hold      {"nth": N, "seconds": S}: the N-th answered request
                            after it (web operations and the upload socket
                            server's messages, counted together) is acted on at
                            once but its answer is held S seconds; an entry
                            {"operation": "held", "of": <its entry>} is
                            recorded when the hold begins. Every answered
                            request's entry gets its answer as "reply".
                            With "drop": true the connection is closed once
                            the S seconds are over, the answer never sent
                            (as a proxy that gives up on a slow answer).
  POST /__control/reset     forget scripted replies, expired tokens, holds and recorded requests
  GET  /__control/requests  the recorded requests as a JSON list
  GET  /__control/health    "ok"
  GET  /__control/quiet     waits until no request is on its way to the service or
                            in its hands: every byte a client sent to its port was
                            taken in, no connection waits to be accepted, and every
                            connection it accepted is finished (this one aside);
                            "ok", or 503 with what is still open after 25 s
  POST /__control/socket    faults of the socket download server (socket_download.py)
  POST /__control/award     faults of the single-connection upload servers (award_upload.py)
  GET  /__control/ports     {"http": N, "socket_download": N, "award_upload": N, "award_nonprocess": N,
                             "socket_upload": N}
  POST /__control/socket_upload faults of the upload socket server (socket_upload.py)
  POST /__control/upload    faults of the chunked web upload (chunked_upload.py)
  POST /__control/aspera    {"root": folder}: where the accelerated upload's
                            files land (aspera_upload.py)
  POST /__control/deliveries {"deliveries": ["<Release>...</Release><Audio>...</Audio>", ...]}
                            replaces the queue of waiting deliveries; DownloadAsset
                            offers each once, in order; with "until_outcome": true
                            it offers the first whose MediaValueID no outcome
                            report (Completed, Cancelled, Failed) named yet,
                            at every check, as the real service does; with
                            "until_outcome": "completed" it offers the first
                            whose last outcome report heard is not a Completed
                            (a service that offers cancelled and failed
                            deliveries again)

The socket download server listens on a second loopback port, the upload
socket server's message port on a third; the port file holds the HTTP port on
its first line and those on its second and third.
"""
import argparse
import json
import os
import re
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlencode, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import operations  # noqa: E402
from chunked_upload import ChunkedUploads, recorded, register  # noqa: E402
from socket_download import SocketDownloadServer  # noqa: E402
from award_upload import AwardUploadServers  # noqa: E402
import diagnostic_operations  # noqa: E402,F401
import cddb_service  # noqa: E402,F401  (registers the CDDB path)
import video_qa_page  # noqa: E402,F401  (registers the video check's result page)
from socket_upload import SocketUploadServer  # noqa: E402
import aspera_upload  # noqa: E402

SERVICES_PREFIX = "/PLENK.WebApp.Public/Services/"


class ServiceState:
    def __init__(self, log_path):
        self.lock = threading.Lock()
        self.scripted = {}  # operation -> list of reply dicts
        self.expired = set()  # agent tokens whose session has expired
        self.expire_at = set()  # operations whose next request expires its session
        self.gates = {}  # operation -> events that held replies wait for
        self.requests = []
        self.log_path = log_path
        self.answered = 0  # requests answered since the last hold was set
        self.hold = None  # {"nth": N, "seconds": S, "drop": bool}

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(without_secrets(entry)) + "\n")

    def answer(self, entry, reply):
        """Notes the answer the service acted on; holds it when it is the
        one a test asked to hold. True when the answer is to be dropped: the
        caller closes the connection without it."""
        if isinstance(reply, bytes):
            reply = reply.decode("latin-1")
        with self.lock:
            entry["reply"] = reply
            self.answered += 1
            hold = self.hold if self.hold and self.hold["nth"] == self.answered else None
        if hold:
            self.record({"operation": "held", "of": dict(entry), "time": time.time()})
            time.sleep(float(hold["seconds"]))
            if hold["drop"]:
                self.record({"operation": "dropped", "of": dict(entry), "time": time.time()})
        return bool(hold and hold["drop"])

    def take_reply(self, operation):
        with self.lock:
            queue = self.scripted.get(operation)
            if not queue:
                return None
            reply = queue[0]
            if reply.get("times") is not None:
                reply["times"] -= 1
                if reply["times"] <= 0:
                    queue.pop(0)
            return dict(reply)


# Form fields that carry a password (the log-in page's automatic log-in posts
# "AutoLoginToken" as "user,password").
SECRET_FIELD = re.compile(r"pass|pwd|AutoLoginToken", re.IGNORECASE)


def without_secrets(entry):
    """The request as the log file keeps it: secret form values masked, and
    the form body rebuilt from the masked values. Tests read the unmasked
    request through /__control/requests."""
    form = entry.get("form") or {}
    if not any(SECRET_FIELD.search(key) for key in form):
        return entry
    masked = {key: ["***"] * len(values) if SECRET_FIELD.search(key) else values for key, values in form.items()}
    return dict(entry, form=masked, body=urlencode(masked, doseq=True))


AGENT_TOKEN = re.compile(r"<AgentTokenID>(.*?)</AgentTokenID>")


def session_token(request):
    """The agent token a request's contactInfoXML names ("" when none)."""
    contact = (request["query"].get("contactInfoXML") or request["form"].get("contactInfoXML") or [""])[0]
    match = AGENT_TOKEN.search(contact)
    return match.group(1) if match else ""


def operation_of(path):
    """"/PLENK.WebApp.Public/Services/AgentServices.asmx/GetX" -> "GetX"."""
    if not path.startswith(SERVICES_PREFIX):
        return None
    return path.rsplit("/", 1)[-1] or None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PlenkLocalService/1.0"

    def log_message(self, fmt, *args):  # quiet: the JSON log is the record
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, status, body, content_type="text/xml; charset=utf-8", headers=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _handle(self):
        state = self.server.state
        url = urlsplit(self.path)
        raw = self._body()
        if url.path.startswith("/__control/"):
            return self._control(url.path, raw)

        form = {}
        if raw and "application/x-www-form-urlencoded" in (self.headers.get("Content-Type") or ""):
            form = parse_qs(raw.decode("latin-1"), keep_blank_values=True, encoding="utf-8")
        request = {
            "method": self.command,
            "path": url.path,
            "query": parse_qs(url.query, keep_blank_values=True),
            "raw_query": url.query,
            "form": form,
            "headers": {k: v for k, v in self.headers.items()},
            "body": raw.decode("utf-8", errors="replace"),
            "time": time.time(),
        }
        operation = operation_of(url.path)
        request["operation"] = operation
        entry = recorded(request)
        state.record(entry)
        status, body, content_type, headers = self._reply(request, operation, url)
        if status is None:  # dropped: the connection closes without an answer
            self.close_connection = True
            return None
        if operation and state.answer(entry, body):
            self.close_connection = True
            return None
        return self._send(status, body, content_type, headers=headers)

    def _reply(self, request, operation, url):
        """The answer to a service request: status, body, content type, headers."""
        state = self.server.state

        with state.lock:
            if operation in state.expire_at:
                state.expire_at.discard(operation)
                state.expired.add(session_token(request))
            expired = operation and session_token(request) in state.expired
        if expired:
            status, body, content_type = operations.fault_reply(operation, "token_expired")
            return status, body, content_type, None

        reply = state.take_reply(operation) if operation else None
        if reply is None:
            reply = state.take_reply(url.path)
        if reply is not None:
            if reply.get("_gate"):
                reply["_gate"].wait(600)
            if reply.get("delay"):
                time.sleep(float(reply["delay"]))
            if reply.get("drop"):
                return None, None, None, None
            if reply.get("fault"):
                status, body, content_type = operations.fault_reply(operation, reply["fault"], reply.get("message"))
                return status, body, content_type, None
            body = reply.get("body", "")
            if reply.get("fixture"):
                body = operations.configuration_fixture(reply["fixture"])
            if reply.get("envelope") or reply.get("fixture"):
                body = operations.envelope(body)
            content_type = reply.get("content_type", "text/xml; charset=utf-8")
            return int(reply.get("status", 200)), body, content_type, reply.get("headers")

        handler = operations.HANDLERS.get(operation) if operation else None
        if handler is None:
            handler = operations.PATH_HANDLERS.get(url.path)
        if handler is None:
            return 404, "not found", "text/plain", None
        status, body, content_type = handler(request, self.server.context)
        return status, body, content_type, None

    def _control(self, path, raw):
        state = self.server.state
        if path == "/__control/health":
            return self._send(200, "ok", "text/plain")
        if path == "/__control/quiet":
            still_open = self.server.wait_until_quiet(deadline=time.monotonic() + 25)
            return self._send(503 if still_open else 200, still_open or "ok", "text/plain")
        if path == "/__control/requests":
            with state.lock:
                return self._send(200, json.dumps(state.requests), "application/json")
        if path == "/__control/reset":
            with state.lock:
                state.scripted.clear()
                state.expired.clear()
                state.expire_at.clear()
                state.requests.clear()
                state.answered = 0
                state.hold = None
                gates, state.gates = state.gates, {}
            for waiting in gates.values():
                for gate in waiting:
                    gate.set()
            self.server.downloads.reset()
            self.server.awards.reset()
            self.server.uploads.reset()
            self.server.socket_uploads.reset()
            with self.server.context["lock"]:
                self.server.context["deliveries"] = []
                self.server.context["until_outcome"] = False
            return self._send(200, "ok", "text/plain")
        if path == "/__control/socket":
            self.server.downloads.control(json.loads(raw.decode("utf-8")))
            return self._send(200, "ok", "text/plain")
        if path == "/__control/award":
            self.server.awards.control(json.loads(raw.decode("utf-8")))
            return self._send(200, "ok", "text/plain")
        if path == "/__control/ports":
            context = self.server.context
            return self._send(200, json.dumps({"http": context["port"], "socket_download": context["download_port"],
                                               "award_upload": context["award_port"],
                                               "award_nonprocess": self.server.awards.nonprocess_port,
                                               "socket_upload": self.server.socket_uploads.port}),
                              "application/json")
        if path == "/__control/socket_upload":
            self.server.socket_uploads.control(json.loads(raw.decode("utf-8")))
            return self._send(200, "ok", "text/plain")
        if path == "/__control/upload":
            self.server.uploads.control(json.loads(raw.decode("utf-8")))
            return self._send(200, "ok", "text/plain")
        if path == "/__control/aspera":
            self.server.aspera.control(json.loads(raw.decode("utf-8")))
            return self._send(200, "ok", "text/plain")
        if path == "/__control/deliveries":
            settings = json.loads(raw.decode("utf-8"))
            with self.server.context["lock"]:
                self.server.context["deliveries"] = list(settings.get("deliveries", []))
                until = settings.get("until_outcome")
                self.server.context["until_outcome"] = until if until == "completed" else bool(until)
                self.server.context["outcomes_heard"] = set()
                self.server.context["last_outcomes"] = {}
            return self._send(200, "ok", "text/plain")
        if path == "/__control/hold":
            hold = json.loads(raw.decode("utf-8"))
            with state.lock:
                state.answered = 0
                state.hold = {"nth": int(hold["nth"]), "seconds": float(hold["seconds"]),
                              "drop": bool(hold.get("drop", False))}
            return self._send(200, "ok", "text/plain")
        if path == "/__control/expire":
            settings = json.loads(raw.decode("utf-8"))
            with state.lock:
                if "operation" in settings:
                    state.expire_at.add(settings["operation"])
                else:
                    state.expired.add(settings.get("token", ""))
            return self._send(200, "ok", "text/plain")
        if path == "/__control/release":
            with state.lock:
                gates = state.gates.pop(json.loads(raw.decode("utf-8")).get("operation"), [])
            for gate in gates:
                gate.set()
            return self._send(200, "ok", "text/plain")
        if path == "/__control/unscript":
            with state.lock:
                state.scripted.pop(json.loads(raw.decode("utf-8")).get("operation"), None)
            return self._send(200, "ok", "text/plain")
        if path == "/__control/reply":
            reply = json.loads(raw.decode("utf-8"))
            key = reply.get("operation") or reply.get("path")
            with state.lock:
                if reply.get("hold"):
                    reply["_gate"] = threading.Event()
                    state.gates.setdefault(key, []).append(reply["_gate"])
                state.scripted.setdefault(key, []).append(reply)
            return self._send(200, "ok", "text/plain")
        return self._send(404, "unknown control", "text/plain")

    do_GET = _handle
    do_POST = _handle
    do_HEAD = _handle


# /proc/net/tcp's states of a client that has not yet connected.
TCP_SYN_SENT = 0x02


def unsent_to(port):
    """The client sockets on this machine whose bytes (or end) to `port` the
    server's side has not all taken in yet: still connecting, or some of their
    bytes not yet acknowledged. A killed client's socket lives on in the
    kernel until then, so this holds for a dead process's requests too."""
    waiting = []
    with open("/proc/net/tcp", encoding="ascii") as table:
        next(table)
        for line in table:
            fields = line.split()
            remote_port = int(fields[2].split(":")[1], 16)
            state = int(fields[3], 16)
            unacknowledged = int(fields[4].split(":")[0], 16)
            if remote_port == port and (state == TCP_SYN_SENT or unacknowledged > 0):
                waiting.append(fields[1])
    return waiting


class Server(ThreadingHTTPServer):
    """Counts the connections it accepted and has not finished yet."""

    def __init__(self, *args, **kwargs):
        self.connections = 0
        self.connections_changed = threading.Condition()
        super().__init__(*args, **kwargs)

    def get_request(self):
        # Accepted and counted at once: a connection is always either waiting
        # in the listen queue or counted.
        with self.connections_changed:
            request = super().get_request()
            self.connections += 1
        return request

    def shutdown_request(self, request):
        super().shutdown_request(request)
        with self.connections_changed:
            self.connections -= 1
            self.connections_changed.notify_all()

    def waiting_to_be_accepted(self):
        # A listening socket's TCP_INFO tells its accept queue as tcpi_unacked.
        info = self.socket.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 32)
        return struct.unpack_from("I", info, 24)[0]

    def wait_until_quiet(self, deadline):
        """Waits until the asking connection is the only one open; what is
        still open at the deadline, or "" once quiet."""
        port = self.server_address[1]
        while True:
            unsent = unsent_to(port)
            with self.connections_changed:
                waiting, open_ = self.waiting_to_be_accepted(), self.connections - 1
                if not unsent and not waiting and open_ == 0:
                    return ""
                if time.monotonic() >= deadline:
                    return (f"{len(unsent)} client(s) still sending, {waiting} connection(s) not accepted, "
                            f"{open_} connection(s) open")
                # The clients' sockets and the listen queue give no signal: look again shortly.
                self.connections_changed.wait(0.01)

    def handle_error(self, request, client_address):
        # A client killed in the middle of its request (the kill sweeps) is no fault of the service.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--port-file", help="write the port here once listening")
    parser.add_argument("--log", help="append every request as a JSON line to this file")
    parser.add_argument("--data", help="folder of sample deliveries and fixtures")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = ServiceState(args.log)
    server.downloads = SocketDownloadServer(server.state, args.data)
    server.awards = AwardUploadServers(server.state, args.data)
    server.uploads = ChunkedUploads(args.data)
    server.socket_uploads = SocketUploadServer(server.state, args.data)
    register(server.uploads)
    server.aspera = aspera_upload.AsperaUploads(server.uploads)
    aspera_upload.register(server.aspera)
    port = server.server_address[1]
    server.context = {"data": args.data, "port": port, "download_port": server.downloads.port,
                      "award_port": server.awards.port,
                      "lock": threading.Lock(), "deliveries": []}
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{port}\n{server.downloads.port}\n{server.socket_uploads.port}\n")
        os.replace(tmp, args.port_file)
    print(f"plenk local service on 127.0.0.1:{port} (socket downloads on {server.downloads.port})", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
