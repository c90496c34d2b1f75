"""The chunked web upload of the local service: SaveAssetMetaData announces an
asset (its digest and chunk count), UploadAssetData sends its chunks as Base64
text, CommitUploadNew or AbortUploadNew ends it.

Each announced asset is reassembled into <data>/uploads/<assetToken> (the
asset token is the asset's GUID): chunk k lands at (k - 1) x 2 MiB. A chunk is
refused when it does not decode, its digest differs or its index lies outside
the announced count; a commit is refused unless every chunk arrived and the
whole file's digest matches. Requests for assets that were never announced
keep the plain default answers.

Faults for tests, through the control API ("/__control/upload"):
  refuse_chunk  {"index": k, "times": n}: refuse chunk k n times (any asset)
  chunk_delay   seconds to wait before each chunk's answer (a slow upload)
"""
import base64
import binascii
import hashlib
import os
import re
import tempfile
import threading
import time

import operations
from operations import enveloped, error_xml, first, operation

CHUNK_SIZE = 2 * 1024 * 1024
RECORDED_CHUNK_TEXT = 65536  # longer chunk texts are logged by their length
TOKEN = re.compile(r"[A-Za-z0-9-]{1,64}")


class ChunkedUploads:
    def __init__(self, data_dir):
        self.lock = threading.Lock()
        base = data_dir or tempfile.mkdtemp(prefix="plenk-uploads-")
        self.folder = os.path.join(base, "uploads")
        self.assets = {}  # asset token -> {"hash", "total", "chunks", "state"}
        self.refusals = {}  # chunk index -> times left
        self.delay = 0.0

    def reset(self):
        with self.lock:
            self.assets.clear()
            self.refusals.clear()
            self.delay = 0.0

    def control(self, faults):
        with self.lock:
            refuse = faults.get("refuse_chunk")
            if refuse:
                self.refusals[int(refuse["index"])] = int(refuse["times"])
            self.delay = float(faults.get("chunk_delay", self.delay))

    def path_of(self, token):
        return os.path.join(self.folder, token)

    def announce(self, request):
        token = first(request, "assetToken")
        try:
            total = int(first(request, "assetTotalChunks"))
        except ValueError:
            return enveloped(error_xml("BAD_CHUNK_COUNT"))
        if not TOKEN.fullmatch(token) or total < 0:
            return enveloped(error_xml("BAD_ASSET"))
        os.makedirs(self.folder, exist_ok=True)
        with open(self.path_of(token), "wb"):
            pass
        with self.lock:
            self.assets[token] = {"hash": first(request, "assetHash").lower(), "total": total,
                                  "chunks": set(), "state": "open"}
        return enveloped("<Success>true</Success>")

    def chunk(self, request):
        token = first(request, "assetToken")
        with self.lock:
            delay = self.delay
        if delay:
            time.sleep(delay)
        with self.lock:
            asset = self.assets.get(token)
            if asset is None:
                return enveloped("<Success>true</Success>")
            try:
                index = int(first(request, "assetChunkIndex"))
            except ValueError:
                return enveloped(error_xml("BAD_CHUNK_INDEX"))
            if self.refusals.get(index, 0) > 0:
                self.refusals[index] -= 1
                return enveloped(error_xml("CHUNK_REFUSED"))
            if not 1 <= index <= asset["total"] or asset["state"] != "open":
                return enveloped(error_xml("BAD_CHUNK_INDEX"))
        try:
            data = base64.b64decode(first(request, "chunkRawData"), validate=True)
        except (binascii.Error, ValueError):
            return enveloped(error_xml("BAD_CHUNK_DATA"))
        if len(data) > CHUNK_SIZE or hashlib.md5(data).hexdigest() != first(request, "assetChunkHash").lower():
            return enveloped(error_xml("CHUNK_HASH_MISMATCH"))
        with open(self.path_of(token), "r+b") as f:
            f.seek((index - 1) * CHUNK_SIZE)
            f.write(data)
        with self.lock:
            asset["chunks"].add(index)
        return enveloped("<Success>true</Success>")

    def commit(self, request, context):
        token = first(request, "uploadGuid")
        with self.lock:
            asset = self.assets.get(token)
            complete = asset is not None and asset["chunks"] == set(range(1, asset["total"] + 1))
        if asset is not None:
            if not complete or asset["state"] != "open":
                return enveloped(error_xml("UPLOAD_INCOMPLETE"))
            digest = hashlib.md5()
            with open(self.path_of(token), "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            if digest.hexdigest() != asset["hash"]:
                return enveloped(error_xml("FILE_HASH_MISMATCH"))
            with self.lock:
                asset["state"] = "committed"
        return operations.commit_upload_new(request, context)

    def abort(self, request):
        with self.lock:
            asset = self.assets.get(first(request, "uploadGuid"))
            if asset is not None:
                asset["state"] = "aborted"
        return enveloped("<Success>true</Success>")


def register(uploads):
    operation("SaveAssetMetaData")(lambda request, context: uploads.announce(request))
    operation("UploadAssetData")(lambda request, context: uploads.chunk(request))
    operation("CommitUploadNew")(lambda request, context: uploads.commit(request, context))
    operation("AbortUploadNew")(lambda request, context: uploads.abort(request))


def recorded(request):
    """The request as the log keeps it: a large chunk's Base64 text only by its length."""
    data = request["form"].get("chunkRawData")
    if not data or len(data[0]) <= RECORDED_CHUNK_TEXT:
        return request
    slim = dict(request)
    slim["form"] = dict(request["form"])
    slim["form"]["chunkRawData"] = [f"<{len(data[0])} characters>"]
    slim["body"] = ""
    return slim
