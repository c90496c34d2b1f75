"""What the accelerated routes of the sender's run did (used by uploads.py).

sender_run.sh moves the SFTP host's tree of each accelerated route into
routes/<route>/sftp, keeps the addresses the recording browser was given in
routes/<route>/browser-opened, what the cut killed in routes/<route>/sftp-cut
and, for "aspera-cut", the next start's result in routes/<route>/resume.json.
"""
import json
import os
import re

ROUTES = ("aspera", "aspera-cut")

GUID = re.compile(r"[A-Za-z0-9-]{1,64}")


def _form(request, name):
    values = (request.get("form") or {}).get(name) or [""]
    return values[0]


def _lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.strip()]
    except OSError:
        return []


def sftp_files(tree):
    """Every file below the tree, as a path relative to it."""
    found = []
    for folder, _, names in os.walk(tree):
        found += [os.path.relpath(os.path.join(folder, n), tree) for n in names]
    return sorted(found)


def in_layout(relative):
    """<token>/<guid>/<guid>.<format>"""
    parts = relative.split("/")
    if len(parts) != 3 or "." not in parts[2]:
        return False
    stem, extension = parts[2].rsplit(".", 1)
    return bool(GUID.fullmatch(parts[0]) and GUID.fullmatch(parts[1]) and stem == parts[1] and extension)


def add_to_report(result, folder, requests, md5):
    tree = os.path.join(folder, "sftp")
    files = sftp_files(tree)
    by_digest = {md5(os.path.join(tree, f)): f for f in files}
    commits = [(_form(r, "uploadToken"), _form(r, "uploadGuid")) for r in requests
               if r.get("operation") == "CommitUploadNew"]
    result["stored"] = [{"source": entry["source"],
                         "stored": os.path.join(tree, by_digest[md5(entry["source"])])
                         if md5(entry["source"]) in by_digest else None}
                        for entry in result.get("stored", [])]
    result["stored_count"] = len(files)
    result["sftp_files"] = [{"path": f, "layout": in_layout(f),
                             "commits": commits.count(tuple(f.split("/")[:2]))} for f in files]
    result["commit_release"] = [{"uploadToken": _form(r, "uploadToken"), "mediaIDs": _form(r, "mediaIDs")}
                                for r in requests if r.get("operation") == "CommitRelease"]
    result["browser_opened"] = _lines(os.path.join(folder, "browser-opened"))
    cut = _lines(os.path.join(folder, "sftp-cut"))
    if cut:
        path, size, *pids = cut[0].split(" ")
        result["sftp_cut"] = {"file": os.path.relpath(path, os.path.dirname(os.path.dirname(os.path.dirname(path)))),
                              "bytes": int(size), "killed": [p for p in pids if p]}
    try:
        with open(os.path.join(folder, "resume.json")) as f:
            result["resume"] = json.load(f)
    except (OSError, ValueError):
        if result.get("route") == "aspera-cut":
            result["resume"] = {"failed": True, "steps": []}
    if result.get("resume", {}).get("failed"):
        result["failed"] = True


def print_summary(report):
    files = report.get("sftp_files", [])
    laid_out = sum(1 for f in files if f["layout"])
    print(f"  SFTP host: {len(files)} files, {laid_out} as <token>/<guid>/<guid>.<format>, "
          f"{len(report.get('commit_release', []))} CommitRelease")
    for address in report.get("browser_opened", []):
        shown = re.sub(r"(agentTokenId=[^&]{4})[^&]*", r"\1...", address, flags=re.I)
        print(f"  release page opened: {shown}")
    cut = report.get("sftp_cut")
    if cut:
        print(f"  SFTP session killed when {cut['file']} held {cut['bytes']} bytes")
    resume = report.get("resume")
    if resume is not None:
        print(f"  next start: result {resume.get('result')}"
              + (" (FAILED)" if resume.get("failed") else "") + f", messages {resume.get('messages', [])}")
