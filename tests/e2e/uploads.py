#!/usr/bin/env python3
"""The sender's run (sender_run.sh): a small PDF for the sample release, the
configuration reply of each route, and the summary of what each route did.

  uploads.py pdf PATH TEXT
  uploads.py configuration --route NAME --upload-port P [--sftp-port P] [--nonprocess-port P] --work DIR
  uploads.py award-replies --route NAME
  uploads.py summary --work DIR --routes a,b,...
"""
import argparse
import glob
import hashlib
import json
import os
import pwd
import sys
from xml.etree import ElementTree
from xml.sax.saxutils import escape

import aspera_uploads
import awards

# Edition by route: ProductTypeID 1 ZEPH, 2 HOLVEN, 3 advertising (orders), 5 music.
# The accelerated release runs under HOLVEN: its page shows the ID edit, whose
# text (the Nominee ID) makes the upload a release.
PRODUCT_TYPE = {"zeph": 1, "holven": 2, "order": 3, "aspera": 2}
# Permission 78: uploads (the UPLOAD button); 82: the accelerated upload.
PERMISSIONS = {"aspera": [78, 82], "aspera-cut": [78, 82]}
# "<name> <ContactListID>": the release page's organisation.
CONTACT_LISTS = {"aspera": "Accelerated 4711", "aspera-cut": "Accelerated 4711"}

# The web operations of the chunked upload.
UPLOAD_OPERATIONS = ("SaveReleaseMetaData", "SaveAssetMetaData", "UploadAssetData", "CommitUploadNew", "AbortUploadNew")

RESULTS = {-4: "all files uploaded, no release", -5: "cancelled", -6: "some files failed, no release",
           -7: "some files failed, release", -8: "every file failed, release",
           -9: "files uploaded, release not committed", -11: "other end"}


def element(name, value):
    return f"<{name}>{escape(str(value))}</{name}>"


def pdf(args):
    """A one-page PDF with a line of text, offsets counted as written."""
    text = args.text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    stream = f"BT /F1 18 Tf 72 720 Td ({text}) Tj ET".encode("latin-1")
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(args.path, "wb") as f:
        f.write(out)


def configuration(args):
    route = args.route
    parts = ["<AgentConfiguration><Version>7</Version><ContactName>Local Sender</ContactName>",
             element("ProductTypeID", PRODUCT_TYPE.get(route, 5)),
             element("UploadSocketHost2", "127.0.0.1"), element("UploadSocketPort2", args.upload_port),
             "<Permissions>", "".join(element("PermissionID", p) for p in PERMISSIONS.get(route, [78])),
             "</Permissions><ContactListIDs>", element("ContactListDetails", CONTACT_LISTS.get(route, "Local Label 1")),
             "</ContactListIDs>",
             element("AudioGenre", "Pop|Rock"), element("VideoGenre", "Music")]
    key = os.path.join(args.work, "ssh", "user_key")
    if route in aspera_uploads.ROUTES and args.sftp_port and os.path.exists(key):
        secrets = dict(line.rstrip("\n").split("=", 1) for line in open(os.path.join(args.work, "run", "secrets")))
        with open(key) as f:
            parts += [element("AsperaHost", f"127.0.0.1:{args.sftp_port}"),
                      element("AsperaUser", pwd.getpwuid(os.geteuid()).pw_name),
                      element("AsperaPublicKeyIdentity", f.read()),
                      element("AsperaPublicKeyPassphrase", secrets["key"])]
    parts += awards.configuration(route, element, args.nonprocess_port)
    parts.append("</AgentConfiguration>")
    print(json.dumps({"operation": "GetAgentConfiguration", "body": "".join(parts), "envelope": True}))


# --- what each route did ---------------------------------------------------

def md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def route_requests(work, route):
    """The service's requests recorded while the route ran."""
    folder = os.path.join(work, "routes", route)
    try:
        first = int(open(os.path.join(folder, "requests-before")).read().strip() or 0)
        last = int(open(os.path.join(folder, "requests-after")).read().strip() or 0)
    except (OSError, ValueError):
        return []
    requests = []
    with open(os.path.join(work, "run", "service-requests.jsonl"), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f):
            if first <= number < last:
                try:
                    requests.append(json.loads(line))
                except ValueError:
                    pass
    return requests


def save_metadata_fragments(folder, requests):
    """The metadata XML the service got for each file, as sent: each socket
    commit and each chunked SaveAssetMetaData's assetMetadataXml, in
    <route>/fragments/<n>.xml (for xmllint and xmlstarlet)."""
    paths = []
    for r in requests:
        if r.get("kind") == "commitAsset":
            text = r.get("fragment", "")
        elif r.get("operation") == "SaveAssetMetaData":
            text = (r.get("form", {}).get("assetMetadataXml") or [""])[0]
        else:
            continue
        os.makedirs(os.path.join(folder, "fragments"), exist_ok=True)
        path = os.path.join(folder, "fragments", f"{len(paths) + 1}.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        paths.append(path)
    return paths


def spot_lines(report):
    """What the service got for each spot of an order: its AD ID and spot title."""
    lines = []
    for path in report.get("metadata_fragments", []):
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError as e:
            lines.append(f"    {os.path.basename(path)}: not well-formed ({e})")
            continue
        for spot in root.findall("adAudioAsset") + root.findall("adVideoAsset"):
            lines.append(f"    {spot.tag}: AD ID {spot.findtext('isci')!r}, spot title {spot.findtext('title')!r}, "
                         f"brand {spot.findtext('brand')!r}")
    return lines


def route_report(work, route):
    """The route's result file, with what the service stored: each source
    file and the stored copy whose MD5 equals it (None: none does)."""
    folder = os.path.join(work, "routes", route)
    try:
        with open(os.path.join(folder, "result.json")) as f:
            result = json.load(f)
    except (OSError, ValueError):
        result = {"route": route, "steps": [], "failed": True, "files": []}
    # "R-again" drives R's road: its report goes under its own name.
    result["route"] = route
    stored = {md5(p): p for p in glob.glob(os.path.join(glob.escape(folder), "stored", "*")) if os.path.isfile(p)}
    result["stored"] = [{"source": f, "stored": stored.get(md5(f))} for f in result.get("files", [])
                        if os.path.exists(f)]
    result["stored_count"] = len(stored)
    requests = route_requests(work, route)
    result["socket_requests"] = sum(1 for r in requests if r.get("operation") == "socket-upload")
    result["chunk_requests"] = sum(1 for r in requests if r.get("operation") == "UploadAssetData")
    result["socket_assets"] = len({r.get("fields", {}).get("assetGUID") for r in requests
                                   if r.get("kind") == "uploadAsset"})
    result["socket_cancels"] = sum(1 for r in requests if r.get("kind") == "cancelUpload")
    result["upload_operations"] = sum(1 for r in requests if r.get("operation") in UPLOAD_OPERATIONS)
    result["metadata_fragments"] = save_metadata_fragments(folder, requests)
    if awards.edition_of(route) in aspera_uploads.ROUTES:
        aspera_uploads.add_to_report(result, folder, requests, md5)
    result.update(awards.report(work, route, requests, md5))
    return result


def summary(args):
    failed = False
    reports = []
    for route in [r for r in args.routes.split(",") if r]:
        report = route_report(args.work, route)
        reports.append(report)
        failed |= bool(report.get("failed"))
        code = report.get("result")
        ran = [s for s in report["steps"] if s["outcome"] != "skipped"]
        if code is not None:
            outcome = f"result {code} ({RESULTS.get(code, 'release ' + str(code) if code >= 0 else 'unknown')})"
        elif not ran:
            outcome = "not run"
        else:
            outcome = "no result" if not report.get("failed") else "FAILED"
        skipped = sum(1 for s in report["steps"] if s["outcome"] == "skipped")
        print(f"route {route}: {outcome}" + (f" ({skipped} steps skipped, see above)" if skipped else ""))
        if code is not None:
            print(f"  service: {report['socket_requests']} socket requests, {report['chunk_requests']} chunks")
            for entry in report["stored"]:
                where = (f"stored as {os.path.relpath(entry['stored'], args.work)}, md5 equal"
                         if entry["stored"] else "not stored")
                print(f"    {os.path.basename(entry['source'])}: {where}")
            for line in spot_lines(report):
                print(line)
            awards.print_summary(report, args.work)
        if awards.edition_of(route) in aspera_uploads.ROUTES:
            aspera_uploads.print_summary(report)
    with open(os.path.join(args.work, "summary.json"), "w") as f:
        json.dump(reports, f, indent=1)
    sys.exit(1 if failed else 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("pdf")
    p.add_argument("path")
    p.add_argument("text")
    p = sub.add_parser("configuration")
    p.add_argument("--route", required=True)
    p.add_argument("--upload-port", required=True)
    p.add_argument("--sftp-port", default="")
    p.add_argument("--nonprocess-port", default="")
    p.add_argument("--work", required=True)
    p = sub.add_parser("award-replies")
    p.add_argument("--route", required=True)
    p = sub.add_parser("summary")
    p.add_argument("--work", required=True)
    p.add_argument("--routes", required=True)
    args = parser.parse_args()
    {"pdf": pdf, "configuration": configuration, "summary": summary,
     "award-replies": lambda a: awards.replies(a.route)}[args.command](args)


if __name__ == "__main__":
    main()
