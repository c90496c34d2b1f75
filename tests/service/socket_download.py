"""The service's socket download server, for tests and the demo.

A client connects, sends one request line
    GET <protocol>://<host>:<port>/<downloadAsset>...</downloadAsset> HTTP/1.0\r\n[headers]\r\n\r\n
and gets the raw bytes of the named file from <fileOffset> to its end; the
server closes the connection after the last byte. Files are served from the
data folder by their base name.

Faults for tests, set through the control API ("/__control/socket"):
  drop_after   close after sending this many bytes of a connection (a list:
               one entry per connection, consumed in order; null = no drop)
  stall        seconds to wait before sending (per connection, like drop_after)
  extra        bytes of junk sent after the file (once; 2**40 sends until the client leaves)
  refuse       true: stop listening (connections are refused) until false
  refuse_after stop listening once this many more connections were accepted
  hold         true: every connection waits before sending until hold is
               false again (at most HOLD_LIMIT seconds), so a test can see
               the transfer under way
  reset        reset (TCP RST) this many coming connections once their request is read
  silent       this many coming connections read the request and never send
               (they end when the client leaves)
"""
import html
import os
import re
import socket
import struct
import threading
import time

REQUEST_END = b"\r\n\r\n"
FIELD = re.compile(rb"<(\w+)>([^<]*)</\1>")
HOLD_LIMIT = 300


class SocketDownloadServer:
    def __init__(self, state, data_dir, port=0):
        self.state = state  # the HTTP service's state: shared request log
        self.data_dir = data_dir
        self.lock = threading.Lock()
        self.faults = {"drop_after": [], "stall": [], "extra": 0, "refuse_after": None, "reset": 0, "silent": 0}
        self.released = threading.Event()  # cleared while connections are held
        self.released.set()
        self.listener = None
        self.port = port
        self.listen()

    def listen(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.port))
        self.port = self.listener.getsockname()[1]
        self.listener.listen(64)
        threading.Thread(target=self.accept_loop, args=(self.listener,), daemon=True).start()

    def control(self, settings):
        with self.lock:
            for key in ("drop_after", "stall"):
                if key in settings:
                    value = settings[key]
                    self.faults[key] = list(value) if isinstance(value, list) else [value]
            if "extra" in settings:
                self.faults["extra"] = int(settings["extra"])
            if "refuse_after" in settings:
                self.faults["refuse_after"] = settings["refuse_after"]
            for key in ("reset", "silent"):
                if key in settings:
                    self.faults[key] = int(settings[key])
        if "hold" in settings:
            (self.released.clear if settings["hold"] else self.released.set)()
        if "refuse" in settings:
            if settings["refuse"] and self.listener:
                self.listener.close()
                self.listener = None
            elif not settings["refuse"] and not self.listener:
                self.listen()

    def reset(self):
        self.control({"drop_after": [], "stall": [], "extra": 0, "refuse_after": None, "refuse": False, "reset": 0,
                      "silent": 0, "hold": False})

    def accept_loop(self, listener):
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return  # listener closed
            with self.lock:
                left = self.faults["refuse_after"]
                if left is not None:
                    self.faults["refuse_after"] = left - 1
            if left is not None and left - 1 <= 0:
                self.control({"refuse": True, "refuse_after": None})
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def next_fault(self, key):
        with self.lock:
            queue = self.faults[key]
            return queue.pop(0) if queue else None

    def serve(self, conn):
        with conn:
            conn.settimeout(30)
            request = b""
            try:
                while REQUEST_END not in request and len(request) < 65536:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    request += chunk
            except OSError:
                return
            head = request.split(REQUEST_END, 1)[0]
            # Values are XML text: read them back as an XML reader would.
            fields = {k.decode(): html.unescape(v.decode("utf-8", "replace")) for k, v in FIELD.findall(head)}
            lines = head.split(b"\r\n")
            entry = {
                "operation": "socket-download",
                "request": head.decode("utf-8", "replace"),
                "request_line": lines[0].decode("utf-8", "replace"),
                "headers": [l.decode("utf-8", "replace") for l in lines[1:]],
                "fields": fields,
                "time": time.time(),
            }
            self.state.record(entry)

            with self.lock:
                reset = self.faults["reset"] > 0
                if reset:
                    self.faults["reset"] -= 1
            if reset:
                # Linger on, time 0: the close sends RST instead of FIN.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return
            with self.lock:
                silent = self.faults["silent"] > 0
                if silent:
                    self.faults["silent"] -= 1
            if silent:
                self.wait_for_client_to_leave(conn)
                return
            drop_after = self.next_fault("drop_after")
            stall = self.next_fault("stall")
            name = os.path.basename(fields.get("filename", ""))
            path = os.path.join(self.data_dir or "", name)
            if not name or not self.data_dir or not os.path.isfile(path):
                return  # nothing to send: the client sees an empty answer
            offset = int(float(fields.get("fileOffset", "0") or 0))
            if stall:
                time.sleep(float(stall))
            self.released.wait(HOLD_LIMIT)
            try:
                self.send_file(conn, path, offset, drop_after)
            except OSError:
                return

    @staticmethod
    def wait_for_client_to_leave(conn):
        conn.settimeout(None)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass

    def send_file(self, conn, path, offset, drop_after):
        sent = 0
        with open(path, "rb") as f:
            f.seek(offset)
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                if drop_after is not None and sent + len(block) >= drop_after:
                    conn.sendall(block[: drop_after - sent])
                    conn.shutdown(socket.SHUT_RDWR)  # a broken connection, mid-file
                    return
                conn.sendall(block)
                sent += len(block)
        with self.lock:
            extra, self.faults["extra"] = self.faults["extra"], 0
        while extra > 0:  # in blocks: a test may ask for more than memory holds
            block = min(extra, 1 << 20)
            conn.sendall(b"X" * block)
            extra -= block
