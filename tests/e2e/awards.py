"""The award editions' part of the sender's run (uploads.py, sender_run.sh):
their configuration, the names the service gives the committed files, and
what the award folder and the award upload servers hold afterwards.

ZEPH and HOLVEN send only images and documents (PNG, PDF) over the award
upload servers; the other files (WAV, MP3, video) are committed without a
transfer and moved into the award folder under the name the service returns.
"""
import glob
import json
import os

ROUTES = ("zeph", "holven")
# The release's files the service names, in list order (the WAV, the MP3, the video).
NAMED = ("Long Take.wav", "Forty Seconds.mp3", "Sample Clip.mov")
COMMIT = {"zeph": "CommitUploadZeph", "holven": "CommitUploadHolven"}
OPERATIONS = ("SaveReleaseMetaData", "SaveAssetMetaData", "CommitUploadZeph", "CommitUploadZephForce",
              "CommitUploadHolven", "CommitUploadHolvenForce", "CommitRelease", "AbortUploadNew")


def edition_of(route):
    """The edition route a route runs as ("holven-again" runs as "holven")."""
    return route[:-len("-again")] if route.endswith("-again") else route


def returned_names(route):
    """The name the service gives each file of NAMED, as {source name: (returned name, media ID)}."""
    prefix = "ZEPH_S4711" if route == "zeph" else "HOLVEN_NOM-2026-0042"
    return {source: (f"{prefix}_{n:02d}{os.path.splitext(source)[1]}", 7100 + n)
            for n, source in enumerate(NAMED, 1)}


def replies(route):
    """The scripted commit replies of the route, one JSON text a line (nothing for other routes)."""
    if route not in ROUTES:
        return
    for name, media_id in returned_names(route).values():
        body = f"<Filename>{name}</Filename>" + (f"<MediaID>{media_id}</MediaID>" if route == "holven" else "")
        print(json.dumps({"operation": COMMIT[route], "body": body, "envelope": True, "times": 1}))


def configuration(route, element, nonprocess_port):
    """The non-process server of the configuration reply (sender_run.sh gives
    these routes the award upload server as their upload socket port)."""
    if route not in ROUTES or not nonprocess_port:
        return []
    return [element("UploadNonProcessSocketHost", "127.0.0.1"), element("UploadNonProcessSocketPort", nonprocess_port)]


def report(work, route, requests, md5):
    """What the award route left: the award folder's files (each with the sample
    it equals by MD5, `md5` giving a file's digest), the files the award servers
    stored, the award operations the service got and the CommitRelease's media IDs."""
    edition = edition_of(route)
    if edition not in ROUTES:
        return {}
    folder = os.path.join(work, "routes", route)
    samples = {md5(p): p for p in glob.glob(os.path.join(glob.escape(work), "samples", "release", "*"))}
    award_folder = os.path.join(folder, "award")
    held = []
    for path in sorted(glob.glob(os.path.join(glob.escape(award_folder), "*"))):
        if os.path.isfile(path):
            held.append({"name": os.path.basename(path), "size": os.path.getsize(path),
                         "source": samples.get(md5(path))})
    stored = []
    for path in sorted(glob.glob(os.path.join(glob.escape(folder), "stored", "*"))):
        servers = {r.get("server") for r in requests
                   if r.get("operation") == "award_upload_stored" and r.get("file") == os.path.basename(path)}
        stored.append({"stored": path, "server": ",".join(sorted(s for s in servers if s)),
                       "source": samples.get(md5(path))})
    operations = {name: sum(1 for r in requests if r.get("operation") == name) for name in OPERATIONS}
    blocks = {}
    for r in requests:
        if r.get("operation") == "award_upload_request":
            blocks[r.get("server")] = blocks.get(r.get("server"), 0) + 1
    release = [r for r in requests if r.get("operation") == "CommitRelease"]
    release_xml = [r for r in requests if r.get("operation") == "SaveReleaseMetaData"]
    return {"award_folder": award_folder, "award_held": held, "award_stored": stored,
            "award_operations": operations, "award_request_blocks": blocks,
            "award_media_ids": [((r.get("form") or {}).get("mediaIDs") or [""])[0] for r in release],
            "award_release_xml": [((r.get("form") or {}).get("releaseXml") or [""])[0] for r in release_xml],
            "award_returned": {source: name for source, (name, _) in returned_names(edition).items()},
            "award_sources_left": [os.path.basename(f) for f in glob.glob(os.path.join(glob.escape(folder),
                                                                                         "samples", "*"))]}


def print_summary(report_, work):
    """The award folder's files, which award server stored each sent file, and the award operations."""
    if "award_held" not in report_:
        return
    print(f"  award folder {os.path.relpath(report_['award_folder'], work)} holds {len(report_['award_held'])} file(s)")
    for entry in report_["award_held"]:
        equal = f"md5 equal to {os.path.basename(entry['source'])}" if entry["source"] else "equal to no sample"
        print(f"    {entry['name']} ({entry['size']} bytes): {equal}")
    servers = ", ".join(f"{os.path.basename(e['stored'])} by the {e['server'] or '?'} server"
                        for e in report_["award_stored"])
    blocks = ", ".join(f"{n} by the {server} server" for server, n in sorted(report_["award_request_blocks"].items()))
    print(f"  award upload servers: {servers or 'nothing stored'}; request blocks: {blocks or 'none'}")
    counted = ", ".join(f"{n} {name}" for name, n in report_["award_operations"].items() if n)
    print(f"  service: {counted or 'no award operation'}"
          + (f"; CommitRelease media IDs {', '.join(report_['award_media_ids'])}" if report_["award_media_ids"] else ""))
