#!/usr/bin/env python3
"""The sample deliveries of receiver_run.sh: what the service offers, and what
became of each.

  deliveries.py queue --work DIR --socket-port N --cdn-port N --sftp yes|"" --faults 0|1
      writes run/manifest.json and prints the delivery queue for the service
  deliveries.py configuration --work DIR --cdn-port N --sftp-port N --key-phrase-file FILE
      prints the scripted configuration reply of the log-in
  deliveries.py done --work DIR      exit status 0 once every delivery has its outcome
  deliveries.py summary --work DIR   prints the summary, writes summary.tsv

Python standard library only.
"""
import argparse
import glob
import hashlib
import json
import os
import re
import sys
from xml.sax.saxutils import escape

RELEASE = ("<Release><Artist>Local Artist</Artist><Title>Sample Release</Title>"
           "<ReleaseID>7001</ReleaseID></Release>")
AUDIO_TAGS = {"Album": "Sample Release", "Genre": "Pop", "TrackNumber": "3", "Composer": "A Composer",
              "SongWriter": "A Writer", "CopyrightOwner": "Local Label", "CopyrightDate": "2026",
              "ISRC": "QZLOC2600001"}
META_TYPES = {"Audio": 1, "Video": 1642, "Image": 2432, "Document": 2431}

# key, kind, title, served file (below the work folder), planned route, extras.
# The fall-back video comes first: the socket server's faults hit the first connections.
DELIVERIES = [
    {"key": "fallback", "kind": "Video", "title": "Fallback Feature", "file": "served/fallback.mov",
     "route": "socket", "faults": True},
    {"key": "thirty-five", "kind": "Audio", "title": "Thirty-Five Seconds", "file": "served/thirty-five.wav",
     "route": "socket", "marked": True},
    {"key": "twenty", "kind": "Audio", "title": "Twenty Seconds", "file": "cdn/twenty.wav", "route": "cdn"},
    {"key": "forty", "kind": "Audio", "title": "Forty Seconds", "file": "cdn/forty.mp3", "route": "cdn",
     "marked": True, "format_id": 3, "cover": "cover-forty.jpg"},
    {"key": "sealed", "kind": "Audio", "title": "Sealed Song", "file": "served/sealed.wav.plenk", "route": "socket",
     "marked": True, "original": "originals/sealed.wav"},
    {"key": "feature", "kind": "Video", "title": "Sealed Feature", "file": "feature.mov.plenk", "route": "sftp",
     "original": "originals/feature.mov", "caption": "served/feature.scc"},
    {"key": "poster", "kind": "Image", "title": "Poster", "file": "cdn/poster.jpg", "route": "cdn"},
    {"key": "notes", "kind": "Document", "title": "Liner Notes", "file": "served/liner-notes.txt", "route": "socket"},
    {"key": "bad-checksum", "kind": "Audio", "title": "Bad Checksum", "file": "served/bad-checksum.wav",
     "route": "socket", "faults": True, "wrong_md5": True},
]


def md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()  # the service's letter case


def element(name, value):
    return f"<{name}>{escape(str(value))}</{name}>"


def manifest_path(work):
    return os.path.join(work, "run", "manifest.json")


def load_manifest(work):
    with open(manifest_path(work)) as f:
        return json.load(f)


def queue(args):
    work = args.work
    sftp_root = open(os.path.join(work, "run", "sftp-root")).read().strip() if args.sftp else ""
    entries, manifest = [], []
    for number, d in enumerate(DELIVERIES, start=1):
        if d.get("faults") and args.faults != "1":
            continue
        d = dict(d)
        if d["key"] == "feature":  # on the SFTP host, or on the CDN without one
            d["file"] = os.path.join(sftp_root, "Video", d["file"]) if sftp_root else "cdn/" + d["file"]
            d["route"] = "sftp" if sftp_root else "cdn"
        path = os.path.join(work, d["file"])
        name = os.path.basename(path)
        d.update(path=path, name=name, size=os.path.getsize(path), media_value_id=8100 + number,
                 media_id=9100 + number)
        d["md5"] = "0" * 32 if d.get("wrong_md5") else md5(path)
        fields = [element("Title", d["title"]), element("Artist", "Local Artist"),
                  element("PlenkUrl", f"http://127.0.0.1/files/{name}?id={d['media_value_id']}"),
                  element("FileSize", d["size"]), element("MediaValueID", d["media_value_id"]),
                  element("MediaID", d["media_id"]), element("MetaTypeID", META_TYPES[d["kind"]]),
                  element("CRCCheck", d["md5"]), element("ManagerDownloadHost", "127.0.0.1"),
                  element("ManagerDownloadPort", args.socket_port)]
        if d["route"] == "cdn":
            fields.append(element("DevoVovarUrl", f"http://127.0.0.1:{args.cdn_port}/cdn/{name}"))
        if d["kind"] == "Audio":
            fields += [element(k, v) for k, v in AUDIO_TAGS.items()]
            fields.append(element("DownloadFormatID", d.get("format_id", 1)))
        if d.get("cover"):
            fields.append(element("PrimaryGfx", d["cover"]))
        if d["kind"] == "Video":
            fields.append(element("Format", 0))  # SD
        if d.get("caption"):
            caption = os.path.join(work, d["caption"])
            d["caption_path"] = caption
            fields.append("<SCC>" + "".join([
                element("Title", d["title"] + " captions"), element("MediaValueID", d["media_value_id"] + 50),
                element("MediaID", d["media_id"] + 50), element("MetaTypeID", META_TYPES["Document"]),
                element("CRCCheck", md5(caption)), element("FileSize", os.path.getsize(caption)),
                element("PlenkUrl", f"http://127.0.0.1/files/{os.path.basename(caption)}?id=1")]) + "</SCC>")
        entries.append(RELEASE + f"<{d['kind']}>" + "".join(fields) + f"</{d['kind']}>")
        manifest.append(d)
    with open(manifest_path(work), "w") as f:
        json.dump(manifest, f, indent=1)
    print(json.dumps({"deliveries": entries}))


def configuration(args):
    secrets = dict(line.rstrip("\n").split("=", 1) for line in open(args.key_phrase_file))
    work = args.work
    parts = ["<AgentConfiguration><Version>7</Version><ContactName>Local Receiver</ContactName>",
             element("ManagerDevoVovarHostURl", f"127.0.0.1:{args.cdn_port}"), element("ProductTypeID", 5),
             "<Permissions><PermissionID>82</PermissionID>"]
    if args.sftp_port:
        parts.append("<PermissionID>83</PermissionID>")
    parts.append("</Permissions><ContactListIDs><ContactListDetails>Local 1</ContactListDetails></ContactListIDs>")
    if args.sftp_port:
        with open(os.path.join(work, "ssh", "user_key")) as f:
            key = f.read()
        parts += [element("AsperaDownloadHost", f"127.0.0.1:{args.sftp_port}"),
                  element("AsperaDownloadUser", os.environ.get("USER") or "root"),
                  element("AsperaDownloadPublicKeyIdentity", key),
                  element("AsperaDownloadPublicKeyPassphrase", secrets["key"])]
    parts.append("</AgentConfiguration>")
    print(json.dumps({"operation": "GetAgentConfiguration", "body": "".join(parts), "envelope": True}))


# --- what became of each delivery --------------------------------------------

def service_requests(work):
    requests = []
    try:
        with open(os.path.join(work, "run", "service-requests.jsonl"), encoding="utf-8") as f:
            for line in f:
                try:
                    requests.append(json.loads(line))
                except ValueError:
                    pass  # a line still being written
    except OSError:
        pass
    return requests


def reported(requests, operation):
    ids = []
    for r in requests:
        if r.get("operation") == operation:
            values = r.get("query", {}).get("mediaValueID") or r.get("form", {}).get("mediaValueID") or ["0"]
            ids.append(int(values[0]))
    return ids


def landed_files(work, d):
    """The delivered file below the download folders (XML, captions and
    partial files aside)."""
    home = os.path.join(work, "home")
    found = []
    for folder in ("audio", "video"):
        for path in glob.glob(os.path.join(glob.escape(os.path.join(home, folder)), "**", "*"), recursive=True):
            name = os.path.basename(path)
            if os.path.isfile(path) and d["title"] in name and not re.search(r"\.(xml|scc|part)$", name):
                found.append(path)
    return sorted(found)


def client_log(work):
    text = ""
    for path in sorted(glob.glob(os.path.join(glob.escape(os.path.join(work, "home", "data", "logs")), "*.log"))):
        with open(path, errors="replace") as f:
            text += f.read()
    return text


def routes_seen(work, d, requests, log):
    """The routes tried for the delivery's file, in order: the accelerated
    job as the program logged it (sshd's chrooted SFTP logs nothing), the
    CDN and socket routes as their servers saw them."""
    seen = []
    for job in re.findall(r"accelerated job (\S+): /Video/" + re.escape(d["name"]) + " from", log):
        seen.append("sftp (failed)" if f"accelerated job {job} failed" in log else "sftp")
    access = os.path.join(work, "nginx", "access.log")
    if os.path.exists(access) and f"/cdn/{d['name']} " in open(access, errors="replace").read():
        seen.append("cdn")
    if any(r.get("operation") == "socket-download" and r.get("fields", {}).get("filename") == d["name"]
           for r in requests):
        seen.append("socket")
    return seen


def outcome(work, d, requests):
    completed = d["media_value_id"] in reported(requests, "DownloadAsset_Completed")
    failed = d["media_value_id"] in reported(requests, "DownloadAsset_Failed")
    landed = landed_files(work, d)
    if failed:
        return "Failed", landed
    if landed and d.get("caption_path") and not any(
            os.path.exists(os.path.splitext(p)[0] + ".scc") for p in landed):
        return "Processing", landed
    if landed and (d["kind"] in ("Image", "Document") or any(
            os.path.exists(os.path.splitext(p)[0] + ".xml") for p in landed)):
        return "Delivered", landed
    return ("Processing" if completed else "Waiting"), landed


def done(args):
    requests = service_requests(args.work)
    finished = all(outcome(args.work, d, requests)[0] in ("Delivered", "Failed") for d in load_manifest(args.work))
    sys.exit(0 if finished else 1)


def summary(args):
    work = args.work
    requests = service_requests(work)
    log = client_log(work)
    rows = []
    for d in load_manifest(work):
        state, landed = outcome(work, d, requests)
        route = " then ".join(routes_seen(work, d, requests, log)) or "-"
        where = ", ".join(os.path.relpath(p, os.path.join(work, "home")) for p in landed) or "-"
        rows.append((d["title"], d["kind"], route, where, state))
    header = ("delivery", "kind", "route", "landed in (below the home folder)", "outcome")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
    with open(os.path.join(work, "summary.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["queue", "configuration", "done", "summary"])
    parser.add_argument("--work", required=True)
    parser.add_argument("--socket-port")
    parser.add_argument("--cdn-port")
    parser.add_argument("--sftp", default="")
    parser.add_argument("--sftp-port", default="")
    parser.add_argument("--faults", default="0")
    parser.add_argument("--key-phrase-file")
    args = parser.parse_args()
    {"queue": queue, "configuration": configuration, "done": done, "summary": summary}[args.command](args)


if __name__ == "__main__":
    main()
