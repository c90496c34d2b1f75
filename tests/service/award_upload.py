"""The service's single-connection socket upload server, for tests.

A client connects and sends its request in one block of exactly 2,048 bytes
    POST <protocol>://<host>:<port>/<uploadAsset>...</uploadAsset> HTTP/1.0\r\n\r\n
followed by zero bytes. The server answers with a text ending in "endmsg";
when it holds "200 ok" the file's bytes follow on the same connection, from
the acknowledged offset ("ack;<offset> endmsg") to the announced size, and
the server ends with the 32-character MD5 digest of the stored file. A reply
without "200 ok" makes the client send its block again.

Two such servers run: the upload socket server proper and the non-process
server (images and documents); each records which one it is ("server"), and
keeps every request block it received as <data>/award-blocks/<server>-<n>.bin.

Faults for tests, set through the control API ("/__control/award", both servers):
  replies       reply texts for the next request blocks, consumed in order
                (then the accepting default)
  reply_pieces  send each reply in this many pieces
  digest        "upper", "wrong", "close" (no digest) or "pieces" (two sends)
  stall         seconds to wait before each reply
  drop_after    close after receiving this many data bytes (once)
  stop_reading  seconds the connection is left unread after the first data
                piece (a server that stops taking the bytes)
"""
import hashlib
import os
import re
import socket
import threading
import time

BLOCK = 2048
FIELD = re.compile(rb"<(\w+)>([^<]*)</\1>")
ACCEPT = "HTTP/1.0 200 OK ack;{offset} endmsg"


class AwardUploadServer:
    def __init__(self, state, data_dir, name="process", port=0):
        self.state = state
        self.name = name
        self.blocks = 0
        self.store = os.path.join(data_dir or ".", "award-uploads")
        self.block_store = os.path.join(data_dir or ".", "award-blocks")
        self.lock = threading.Lock()
        self.faults = {}
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.port = self.listener.getsockname()[1]
        self.listener.listen(64)
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def control(self, settings):
        with self.lock:
            self.faults.update(settings)
            if "replies" in settings:
                self.faults["replies"] = list(settings["replies"])

    def reset(self):
        with self.lock:
            self.faults = {}

    def fault(self, key, default=None):
        with self.lock:
            return self.faults.get(key, default)

    def next_reply(self, offset):
        with self.lock:
            scripted = self.faults.get("replies") or []
            if scripted:
                return scripted.pop(0)
        return ACCEPT.format(offset=offset)

    def accept_loop(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    @staticmethod
    def receive_exactly(conn, count):
        data = b""
        while len(data) < count:
            piece = conn.recv(count - len(data))
            if not piece:
                break
            data += piece
        return data

    def send_reply(self, conn, text):
        if self.fault("stall"):
            time.sleep(float(self.fault("stall")))
        data = text.encode("latin-1")
        pieces = max(1, int(self.fault("reply_pieces", 1)))
        step = max(1, -(-len(data) // pieces))
        for at in range(0, len(data), step):
            conn.sendall(data[at:at + step])
            time.sleep(0.05)

    def serve(self, conn):
        with conn:
            while True:
                block = self.receive_exactly(conn, BLOCK)
                if len(block) < BLOCK:
                    return
                text = block.split(b"\0", 1)[0]
                block_file = self.keep_block(block)
                fields = {k.decode(): v.decode("latin-1") for k, v in FIELD.findall(text)}
                self.state.record({"operation": "award_upload_request", "server": self.name,
                                   "block_file": block_file, "length": len(block),
                                   "text": text.decode("latin-1"),
                                   "padding_is_zero": block[len(text):] == b"\0" * (BLOCK - len(text)),
                                   "fields": fields, "time": time.time()})
                reply = self.next_reply(0)
                self.send_reply(conn, reply)
                lower = reply.lower()
                if lower.find("200 ok", 1) > 0 and lower.find("endmsg", 1) > 0:
                    return self.receive_file(conn, fields, lower)

    def keep_block(self, block):
        with self.lock:
            self.blocks += 1
            number = self.blocks
        os.makedirs(self.block_store, exist_ok=True)
        path = os.path.join(self.block_store, f"{self.name}-{number}.bin")
        with open(path, "wb") as kept:
            kept.write(block)
        return path

    def receive_file(self, conn, fields, reply):
        size = int(fields.get("fileSize") or 0)
        ack = re.search(r"ack;(\d+)", reply)
        offset = int(ack.group(1)) if ack else 0
        name = re.sub(r"[^0-9A-Za-z.{}-]", "_", fields.get("assetGUID", "asset") + fields.get("extension", ""))
        os.makedirs(self.store, exist_ok=True)
        path = os.path.join(self.store, name)
        mode = "r+b" if offset and os.path.exists(path) else "wb"
        drop_after = self.fault("drop_after")
        received = 0
        with open(path, mode) as stored:
            stored.seek(offset)
            stored.truncate()
            while offset + received < size:
                want = min(65536, size - offset - received)
                if drop_after is not None:
                    want = min(want, max(0, drop_after - received))
                    if want == 0:
                        self.control({"drop_after": None})
                        return
                piece = conn.recv(want)
                if not piece:
                    return
                stored.write(piece)
                received += len(piece)
                stop = self.fault("stop_reading")
                if stop and received == len(piece):
                    self.state.record({"operation": "award_upload_reading_stopped", "server": self.name,
                                       "time": time.time()})
                    time.sleep(float(stop))
        with open(path, "rb") as stored:
            digest = hashlib.md5(stored.read()).hexdigest()
        self.state.record({"operation": "award_upload_stored", "server": self.name, "file": name, "size": offset + received,
                           "md5": digest, "time": time.time()})
        how = self.fault("digest")
        if how == "close":
            return
        if how == "upper":
            digest = digest.upper()
        elif how == "wrong":
            digest = "0" * 32
        if how == "pieces":
            conn.sendall(digest[:10].encode())
            time.sleep(0.2)
            conn.sendall(digest[10:].encode())
        else:
            conn.sendall(digest.encode())
        time.sleep(0.1)


class AwardUploadServers:
    """The upload socket server and the non-process server, faults shared."""

    def __init__(self, state, data_dir):
        self.process = AwardUploadServer(state, data_dir, "process")
        self.nonprocess = AwardUploadServer(state, data_dir, "nonprocess")
        self.port = self.process.port
        self.nonprocess_port = self.nonprocess.port

    def control(self, settings):
        for server in (self.process, self.nonprocess):
            server.control(settings)

    def reset(self):
        for server in (self.process, self.nonprocess):
            server.reset()
