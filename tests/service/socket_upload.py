"""The service's upload socket server, for tests and the demo.

A client opens a message connection and sends requests, each
    POST <protocol>://<host>:<port>/<fragment> HTTP/1.0 ENDMSG\\0
and reads one reply per request. <fragment> is one of uploadAsset,
fileVerification, commitAsset or cancelUpload. An uploadAsset gets a data
port of its own ("fileoffset - N, dynamicport - P"): the client connects to
it and sends the file's bytes from offset N, then "ENDMSG\\0", and gets one
acknowledgement. Each asset is stored as <data>/uploads/<assetGUID>; the
offset offered is the number of bytes stored so far.

Every request is recorded ("socket-upload", with its kind, raw bytes and
fields). Faults, set through the control API ("/__control/socket_upload"):
  drop_after      close the next data connection (with a reset) after this
                  many bytes of it
  refuse_resume   a list of codes: the next uploadAsset requests that resume
                  (fileOffset above 0) are refused with "ACK: ERROR, CODE - N"
  refuse_commit   true: commits are answered "COMMIT-ACK: Failed"; a list of
                  true/false: one entry per commit, in order
  drop_commit     a list of true/false, one entry per commit in order: true
                  carries the commit out and closes the connection unanswered
  wrong_digest    true: the verification names a wrong digest
  split           true: replies are sent in three pieces
  stall           seconds to wait before every reply (until reset)
  hold_commit     seconds to wait before every commit's reply (until reset)
  throttle        bytes per second the data connections are read at
  stop_reading    seconds a data connection is left unread after its first
                  piece (a server that stops taking the bytes)
  bad_port        true: the next uploadAsset names port 0
  data_port       the port the next uploadAsset names instead of its own
  bad_offset      true: the next resuming uploadAsset names an offset beyond the size
"""
import hashlib
import os
import re
import socket
import struct
import threading
import time

FIELD = re.compile(r"<(\w+)>([^<]*)</\1>")
KIND = re.compile(r"^<(uploadAsset|fileVerification|commitAsset|cancelUpload)>")
REQUEST = re.compile(r"^POST [a-z]+://[^/]*/(.*) HTTP/1\.0 ENDMSG$", re.S)
GUID = re.compile(r"[A-Za-z0-9-]{1,64}")


class SocketUploadServer:
    def __init__(self, state, data_dir):
        self.state = state
        self.folder = os.path.join(data_dir or "", "uploads") if data_dir else None
        self.lock = threading.Lock()
        self.faults = {}
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def control(self, faults):
        with self.lock:
            self.faults.update(faults)

    def reset(self):
        with self.lock:
            self.faults = {}

    def take(self, key, default=None):
        """A one-shot fault (lists give one entry per use)."""
        with self.lock:
            value = self.faults.get(key, default)
            if isinstance(value, list):
                if not value:
                    return default
                return value.pop(0)
            if key in ("drop_after", "bad_port", "bad_offset", "data_port"):
                self.faults.pop(key, None)
            return value

    def accept_loop(self):
        while True:
            conn, _ = self.listener.accept()
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        with conn:
            conn.settimeout(300)
            buffer = b""
            while True:
                try:
                    while b"\0" not in buffer:
                        piece = conn.recv(4096)
                        if not piece:
                            return
                        buffer += piece
                except OSError:
                    return
                raw, buffer = buffer.split(b"\0", 1)
                entry, reply = self.answer(raw)
                if self.state.answer(entry, reply):
                    return  # dropped: the connection closes unanswered
                if entry["kind"] == "commitAsset" and self.take("drop_commit"):
                    self.state.record({"operation": "dropped", "of": dict(entry), "time": time.time()})
                    return
                stall = self.take("stall")
                if raw.find(b"<commitAsset>") >= 0 and self.faults.get("hold_commit"):
                    stall = self.faults.get("hold_commit")
                if stall:
                    time.sleep(float(stall))
                try:
                    self.send_reply(conn, reply.encode() + b"\0")
                except OSError:
                    return

    def send_reply(self, conn, data):
        if not self.faults.get("split"):
            conn.sendall(data)
            return
        third = max(1, len(data) // 3)
        for piece in (data[:third], data[third:2 * third], data[2 * third:]):
            conn.sendall(piece)
            time.sleep(0.05)

    def answer(self, raw):
        text = raw.decode("utf-8", "replace")
        match = REQUEST.match(text)
        fragment = match.group(1) if match else ""
        kind = KIND.match(fragment)
        fields = {k: v for k, v in FIELD.findall(fragment)}
        entry = {"operation": "socket-upload", "kind": kind.group(1) if kind else None,
                 "request": raw.decode("latin-1"), "fragment": fragment, "fields": fields, "time": time.time()}
        self.state.record(entry)
        return entry, self.reply_to(raw, kind, fields)

    def reply_to(self, raw, kind, fields):
        if not kind or not GUID.fullmatch(fields.get("assetGUID", "")) or not self.folder:
            return "HTTP/1.0 400 Bad ACK: ERROR, CODE - 400 ENDMSG"
        path = os.path.join(self.folder, fields["assetGUID"])
        if kind.group(1) == "uploadAsset":
            return self.open_data_port(path, fields)
        if kind.group(1) == "fileVerification":
            digest = hashlib.md5()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            value = "0" * 32 if self.faults.get("wrong_digest") else digest.hexdigest().upper()
            return f"HTTP/1.0 200 OK FILECOMPLETE-ACK: Success, MD5 - {value}ENDMSG"
        if kind.group(1) == "commitAsset":
            word = "Failed" if self.take("refuse_commit") else "Success"
            return f"HTTP/1.0 200 OK COMMIT-ACK: {word} ENDMSG"
        return "HTTP/1.0 200 OK CANCELUPLOAD-ACK: Success ENDMSG"

    def open_data_port(self, path, fields):
        try:
            size = int(fields.get("fileSize", "0"))
            resume = int(fields.get("fileOffset", "0")) > 0
        except ValueError:
            return "HTTP/1.0 200 OK ACK: ERROR, CODE - 400 ENDMSG"
        code = self.take("refuse_resume") if resume else None
        if code is not None:
            return f"HTTP/1.0 200 OK ACK: ERROR, CODE - {code} ENDMSG"
        os.makedirs(self.folder, exist_ok=True)
        if not os.path.exists(path):
            open(path, "wb").close()
        stored = os.path.getsize(path)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        threading.Thread(target=self.receive_data, args=(listener, path, stored, size,
                                                         self.take("drop_after")), daemon=True).start()
        port = self.take("data_port", port)
        if self.take("bad_port"):
            port = 0
        offset = size + 1 if resume and self.take("bad_offset") else stored
        return f"HTTP/1.0 200 OK FILEOFFSET - {offset}, DYNAMICPORT - {port} ENDMSG"

    def receive_data(self, listener, path, offset, size, drop_after):
        listener.settimeout(60)
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        finally:
            listener.close()
        with conn, open(path, "r+b") as f:
            conn.settimeout(300)
            f.seek(offset)
            f.truncate()
            received = 0
            tail = b""
            try:
                while offset + received < size:
                    want = size - offset - received
                    if drop_after is not None:
                        want = min(want, drop_after - received)
                        if want <= 0:
                            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                            return  # closed with a reset, mid-file
                    throttle = self.faults.get("throttle")
                    piece = conn.recv(min(want, 1 << 16 if throttle else 1 << 20))
                    if not piece:
                        return
                    if throttle:
                        time.sleep(len(piece) / float(throttle))
                    f.write(piece)
                    received += len(piece)
                    stop = self.faults.get("stop_reading")
                    if stop and received == len(piece):
                        self.state.record({"operation": "socket-upload-reading-stopped", "time": time.time()})
                        time.sleep(float(stop))
                f.flush()
                while b"ENDMSG\0" not in tail:
                    piece = conn.recv(64)
                    if not piece:
                        return
                    tail += piece
                conn.sendall(b"FILECOMPLETE\0")
            except OSError:
                return
