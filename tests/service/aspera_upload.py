"""The accelerated upload's side of the local service: a file put to the
transfer host (the tests' sshd) is checked there when it is committed.

A test names the folder its sshd serves through the control API
("/__control/aspera" {"root": path}). From then on, a CommitUploadNew for an
asset that SaveAssetMetaData announced with a chunk count of 0 (the
accelerated route's announcement) looks for <root>/<uploadToken>/<uploadGuid>/
<uploadGuid>.<extension>: the commit is refused unless exactly one such file
is there and its MD5 is the announced hash. Every other commit keeps the
chunked upload's checks (chunked_upload.py).

"refuse_assets": [asset GUID, ...] in the same control call makes
SaveAssetMetaData refuse those assets.
"""
import glob
import hashlib
import os
import re
import threading

import operations
from operations import enveloped, error_xml, first, operation

TOKEN = re.compile(r"[A-Za-z0-9-]{1,64}")


class AsperaUploads:
    def __init__(self, chunked):
        self.chunked = chunked
        self.lock = threading.Lock()
        self.root = None
        self.refused = set()

    def control(self, settings):
        with self.lock:
            self.root = settings.get("root", self.root)
            self.refused = set(settings.get("refuse_assets", self.refused))

    def announce(self, request, context):
        with self.lock:
            refused = first(request, "assetToken") in self.refused
        if refused:
            return enveloped(error_xml("ASSET_REFUSED"))
        return self.chunked.announce(request)

    def commit(self, request, context):
        token, guid = first(request, "uploadToken"), first(request, "uploadGuid")
        with self.lock:
            root = self.root
        with self.chunked.lock:
            asset = self.chunked.assets.get(guid)
        if root is None or asset is None or asset["total"] != 0:
            return self.chunked.commit(request, context)
        # The client's reader counts a reply holding "ERROR" as refused.
        if not TOKEN.fullmatch(token) or not TOKEN.fullmatch(guid):
            return enveloped(error_xml("ERROR_BAD_ASSET"))
        found = glob.glob(os.path.join(root, token, guid, guid + ".*"))
        if len(found) != 1:
            return enveloped(error_xml("ERROR_FILE_NOT_ON_TRANSFER_HOST"))
        digest = hashlib.md5()
        with open(found[0], "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        if digest.hexdigest() != asset["hash"]:
            return enveloped(error_xml("ERROR_FILE_HASH_MISMATCH"))
        with self.chunked.lock:
            asset["state"] = "committed"
        return operations.commit_upload_new(request, context)


def register(aspera):
    operation("SaveAssetMetaData")(lambda request, context: aspera.announce(request, context))
    operation("CommitUploadNew")(lambda request, context: aspera.commit(request, context))
