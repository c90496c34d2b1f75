#!/usr/bin/env python3
"""Checks over every route the sender's run drove (sender_run.sh), each with
outside tools, for whichever routes ran:

  video-check  each VideoQA2.aspx request carries what qaprobe's command-line
               driver (qaprobe-check) computes for the same video with the
               route's qatester.cfg; the loudness is 100 unless that file
               sets both loudness thresholds
  xml          every XML text the service recorded (metadata, commit
               messages, manifests) passes `xmllint --noout`; each listed
               file's title and artist read back from them (`xmlstarlet sel`)
  secrets      no secret of the run and no agent token the service was sent
               in any route's logs, home data or output
  proxy        every request of a route with a proxy came through tinyproxy
               (from its own loopback address), and tinyproxy logged tunnels
  pictures     a PNG of this run for each step a route got through (with
               --screenshots, the driver's picture folder)
  commits      (the "R-again" routes: a cancel, the rest uploaded again, the
               next log-in's offer) each file committed once, never under an
               upload token and asset it was aborted under, and, in a release
               upload, inside that upload's release commit

  sender_checks.py --work DIR --build DIR --routes a,b,... [--screenshots DIR]

Prints one line per check and route, writes <work>/checks.json; exit 1 when
a check found a problem. Secrets are named, never printed.
"""
import argparse
import glob
import json
import mmap
import os
import re
import subprocess
import sys
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from awards import edition_of  # noqa: E402
from uploads import route_requests  # noqa: E402

VIDEO_EXTENSIONS = (".mov", ".mp4", ".m4v", ".avi", ".mpg", ".mpeg", ".mkv", ".mxf", ".wmv")
# The service's log keeps a long chunk's text only as its length.
SLIMMED = re.compile(r"<\d+ characters>")
GUID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")
NOT_RUN = 100
# Some editions' elements carry punctuation as "plenk" + its decimal code.
PUNCTUATION_CODE = re.compile(r"plenk(\d{2,3})")


def route_folder(work, route):
    return os.path.join(work, "routes", route)


def route_result(work, route):
    try:
        with open(os.path.join(route_folder(work, route), "result.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def present_copy(work, path):
    """The file, or, when the route moved it away (the award editions), the
    run's sample of the same name."""
    if os.path.exists(path):
        return path
    return next(iter(glob.glob(os.path.join(glob.escape(work), "samples", "*",
                                            glob.escape(os.path.basename(path))))), path)


def md5_of(path):
    done = subprocess.run(["md5sum", path], capture_output=True, text=True)
    return done.stdout.split()[0].upper() if done.returncode == 0 and done.stdout else ""


def ran(result, step):
    return any(s.get("step") == step and s.get("outcome") == "ok" for s in result.get("steps", []))


# --- video-check -----------------------------------------------------------

def qaprobe(build, config, check, media, cache):
    """The 'result:' line of one qaprobe-check run (cached per file and check)."""
    key = (config, check, media)
    if key not in cache:
        out = subprocess.run([os.path.join(build, "bin", "qaprobe-check"), "--config", config, check, media],
                             capture_output=True, text=True, errors="replace", timeout=600).stdout
        _, _, result = out.partition("\nresult: ")
        cache[key] = result.strip() if result else None
    return cache[key]


def loudness_thresholds(config):
    """Both loudness thresholds as numbers with min below max, else None."""
    values = {}
    try:
        with open(config, encoding="utf-8", errors="replace") as f:
            for line in f:
                key, _, value = line.split("#", 1)[0].partition("=")
                values[key.strip()] = value.strip()
    except OSError:
        return None
    try:
        low, high = int(values["LoudnessMinThreshold"]), int(values["LoudnessMaxThreshold"])
    except (KeyError, ValueError):
        return None
    return (low, high) if low < high else None


def expected_results(build, config, media, cache):
    """What the upload check sends for each test, from qaprobe-check's texts."""
    def text(check):
        result = qaprobe(build, config, check, media, cache)
        if result is None:
            raise RuntimeError(f"qaprobe-check {check} gave no result for {os.path.basename(media)}")
        return result

    levels = text("levels")
    passes = re.findall(r" pass (\d+)", levels)
    expected = {
        "advanceAudioMono": 1 if text("mono") == "true" else 0,
        "advanceAudioPhase": 1 if text("phase") == "true" else 0,
        "advanceAudioPeak": NOT_RUN if levels == "failed" else (0 if "0" in passes else 1),
        "advanceChromaLuma": 1 if text("chroma").startswith("pass 1") else 0,
    }
    frame, _, field = text("fielddominance").partition(" ")
    expected["advanceFieldDom"] = (2 if frame == "Progressive" else
                                   {"Lower": 0, "Upper": 1}.get(field, NOT_RUN) if frame == "Interlaced" else NOT_RUN)
    loudness = NOT_RUN
    if loudness_thresholds(config):
        match = re.match(r"loudness (\S+) pass (\d)", text("loudness"))
        value = float(match.group(1)) if match else float("nan")
        if match and value == value and abs(value) != float("inf") and not (value == 0 and match.group(2) == "0"):
            loudness = int(match.group(2))
    expected["advanceAudioLoudness"] = loudness
    return expected


def check_video(args, route, result, requests, cache):
    problems, checked = [], 0
    pages = [r for r in requests if r.get("path", "").endswith("/VideoQA2.aspx")]
    videos = [f for f in result.get("files", []) if f.lower().endswith(VIDEO_EXTENSIONS)]
    if ran(result, "check the video") and len(pages) != len(videos):
        problems.append(f"{len(pages)} result page requests for {len(videos)} video(s)")
    tester = os.path.exists(os.path.join(args.build, "bin", "plenkqatester.so"))
    config = os.path.join(route_folder(args.work, route), "home", "qatester.cfg")
    for request, video in zip(pages, videos):
        video = present_copy(args.work, video)
        if not os.path.exists(video):
            problems.append(f"{os.path.basename(video)}: no longer there to check")
            continue
        query = {k: v[0] for k, v in parse_qs(urlsplit("?" + request.get("raw_query", "")).query,
                                              keep_blank_values=True).items()}
        name = os.path.basename(video)
        if query.get("videoQALevel") != ("1" if tester else "0"):
            problems.append(f"{name}: videoQALevel={query.get('videoQALevel')}")
        try:
            expected = expected_results(args.build, config, video, cache) if tester else {}
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            problems.append(str(e))
            continue
        for key in ("advanceAudioMono", "advanceAudioPhase", "advanceAudioPeak", "advanceAudioLoudness",
                    "advanceChromaLuma", "advanceFieldDom"):
            want = str(expected.get(key, NOT_RUN))
            if query.get(key) != want:
                problems.append(f"{name}: {key}={query.get(key)}, qaprobe-check gives {want}")
        checked += 1
    return checked, problems


# --- xml -------------------------------------------------------------------

def xml_texts(request):
    """Each XML text a recorded request carries: socket messages whole (the
    award servers' without their request line), form and query values that
    start with an element."""
    texts = []
    if request.get("fragment"):
        texts.append(request["fragment"])
    elif request.get("operation") == "award_upload_request":
        # "POST <protocol>://<host>:<port>/<uploadAsset>...</uploadAsset> HTTP/1.0"
        message = re.search(r"/(<.*>) HTTP/1\.0", request.get("text", ""), re.S)
        texts += [message.group(1)] if message else []
    for source in ("form", "query"):
        for values in (request.get(source) or {}).values():
            texts += [v for v in values if v.lstrip().startswith("<") and not SLIMMED.fullmatch(v)]
    return texts


def guids_of(request):
    """The GUIDs a request names, and the file digest it carries (assetHash):
    the award editions send a file under a token of their own."""
    names = set()
    for source in ("form", "query", "fields"):
        for values in (request.get(source) or {}).values():
            for value in values if isinstance(values, list) else [values]:
                if GUID.fullmatch(value or ""):
                    names.add(value.upper())
    for digest in (request.get("form") or {}).get("assetHash", []):
        names.add(digest.upper())
    return names


def lint(text):
    done = subprocess.run(["xmllint", "--noout", "-"], input=text.encode("utf-8"), capture_output=True)
    return done.returncode == 0, done.stderr.decode("utf-8", "replace").strip().splitlines()[:1]


def titles_and_artists(text):
    """(titles, artists) of every title/artist/brand element, any case, via xmlstarlet."""
    done = subprocess.run(["xmlstarlet", "sel", "-T", "-t", "-m",
                           "//*[local-name()='title' or local-name()='Title' or local-name()='artist' or "
                           "local-name()='Artist' or local-name()='brand' or local-name()='Brand']",
                           "-v", "local-name()", "-o", "\t", "-v", ".", "-n"],
                          input=text.encode("utf-8"), capture_output=True)
    titles, artists = set(), set()
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        name, _, value = line.partition("\t")
        decoded = PUNCTUATION_CODE.sub(lambda m: chr(int(m.group(1))), value)
        (titles if name.lower() == "title" else artists).update({value, decoded})
    return titles, artists


def stored_names(work, route):
    """Source path -> the name the service stored it under (the transfer's
    asset GUID), from uploads.py's summary."""
    try:
        with open(os.path.join(work, "summary.json")) as f:
            reports = json.load(f)
    except (OSError, ValueError):
        return {}
    return {entry["source"]: os.path.splitext(os.path.basename(entry["stored"]))[0].upper()
            for report in reports if report.get("route") == route
            for entry in report.get("stored", []) if entry.get("stored")}


def check_xml(args, route, result, requests, linted):
    problems, checked = [], 0
    stored_as = stored_names(args.work, route)
    texts = [(text, request) for request in requests for text in xml_texts(request)]
    stored = glob.glob(os.path.join(glob.escape(route_folder(args.work, route)), "stored", "**", "*.xml"),
                       recursive=True)
    for path in stored:
        with open(path, encoding="utf-8", errors="replace") as f:
            texts.append((f.read(), {}))
    for text, request in texts:
        if text not in linted:
            linted[text] = lint(text)
        ok, error = linted[text]
        checked += 1
        if not ok:
            what = request.get("operation") or request.get("kind") or "stored file"
            problems.append(f"{what}: xmllint: {' '.join(error)}")
    # The titles and artists of the files listed when the upload started.
    uploaded = result.get("result") is not None and (result["result"] == -4 or result["result"] >= 0)
    for row in result.get("rows", []):
        # The row's own GUID, or the one its transfer made (the name of its stored copy).
        guids = {g for g in (row.get("asset_guid", "").upper(), stored_as.get(row.get("path")),
                             md5_of(present_copy(args.work, row.get("path", "")))) if g}
        found = [titles_and_artists(text) for text, request in texts if guids & guids_of(request)]
        found = [(t, a) for t, a in found if t]
        name = os.path.basename(row.get("path", ""))
        if not found:
            if uploaded:
                problems.append(f"{name}: no metadata recorded for it")
            continue
        titles = set().union(*(t for t, _ in found))
        artists = set().union(*(a for _, a in found))
        if row.get("title") not in titles:
            problems.append(f"{name}: title {row.get('title')!r} not read back (got {sorted(titles)!r})")
        if row.get("artist") and row["artist"] not in artists:
            problems.append(f"{name}: artist {row['artist']!r} not read back (got {sorted(artists)!r})")
    return checked, problems


# --- secrets -----------------------------------------------------------------

def run_secrets(work):
    secrets = {}
    with open(os.path.join(work, "run", "secrets")) as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            if value:
                secrets[name] = value
    return secrets


def agent_tokens(requests):
    tokens = set()
    for r in requests:
        agent = (r.get("headers") or {}).get("User-Agent", "")
        if GUID.fullmatch(agent):
            tokens.add(agent)
        for source in ("form", "query"):
            for key, values in (r.get(source) or {}).items():
                if key.lower() in ("agenttoken", "agenttokenid"):
                    tokens.update(v for v in values if v)
        if (r.get("fields") or {}).get("agentToken"):
            tokens.add(r["fields"]["agentToken"])
        for values in (r.get("form") or {}).values():
            for v in values:
                tokens.update(re.findall(r"<AgentTokenID>([^<]+)</AgentTokenID>", v))
    return tokens


def logged_files(folder):
    """The route's logs, its home data (settings aside: they hold the
    log-in's stored password) and the driver's output."""
    home = os.path.join(folder, "home")
    files = [os.path.join(folder, "driver.out")] + glob.glob(os.path.join(glob.escape(home), "*.log"))
    for top, dirs, names in os.walk(os.path.join(home, "data")):
        dirs[:] = [d for d in dirs if os.path.join(top, d) != os.path.join(home, "data", "config")]
        files += [os.path.join(top, n) for n in names]
    return [f for f in files if os.path.isfile(f)]


def check_secrets(args, route, result, requests, secrets):
    problems, checked = [], 0
    named = dict(secrets)
    for token in agent_tokens(requests):
        named[f"agent token {token[:4]}..."] = token
    for path in logged_files(route_folder(args.work, route)):
        checked += 1
        if os.path.getsize(path) == 0:
            continue
        with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            for name, secret in named.items():
                if data.find(secret.encode()) >= 0:
                    problems.append(f"{name} in the clear in {os.path.relpath(path, args.work)}")
    return checked, problems


# --- proxy -------------------------------------------------------------------

def proxy_source(work):
    try:
        with open(os.path.join(work, "proxy", "tinyproxy.conf")) as f:
            return next((line.split()[1] for line in f if line.startswith("Bind ")), None)
    except OSError:
        return None


def uses_proxy(work, route):
    config = os.path.join(route_folder(work, route), "home", "data", "config", "config.xml")
    try:
        with open(config, encoding="utf-8", errors="replace") as f:
            return bool(re.search(r"<proxy_host>[^<\s]+</proxy_host>", f.read()))
    except OSError:
        return False


def check_proxy(args, route, result, requests, source):
    """The program's own web operations of a route with a proxy all come
    through it. The web windows take the same proxy, but their engine never
    proxies a loopback address, which this run's service has: their requests
    are left out here (and named in the route's notes). The web windows'
    own proxy test asks for its pages under a name only the proxy reaches."""
    problems, checked = [], 0
    through = uses_proxy(args.work, route)
    if through and not source:
        return 0, ["tinyproxy has no Bind address: its requests cannot be told apart"]
    for r in requests:
        headers = r.get("headers") or {}
        if not headers or headers.get("User-Agent", "").startswith("Mozilla/"):
            continue
        came = headers.get("X-Real-IP")
        checked += 1
        if through and came != source:
            problems.append(f"{r.get('operation') or r.get('path')} did not come through the proxy (from {came})")
        if not through and source and came == source:
            problems.append(f"{r.get('operation') or r.get('path')} came through the proxy, none is set")
    if through:
        try:
            with open(os.path.join(args.work, "proxy", "tinyproxy.log"), errors="replace") as f:
                tunnels = sum(1 for line in f if "): CONNECT " in line)
        except OSError:
            tunnels = 0
        if tunnels < checked:
            problems.append(f"tinyproxy's log holds {tunnels} tunnels for {checked} requests")
    return checked, problems


def browser_requests_around_proxy(work, route, requests, source):
    """The web windows' requests of a route with a proxy that went direct."""
    if not uses_proxy(work, route):
        return []
    return sorted({urlsplit(r.get("path", "")).path for r in requests
                   if (r.get("headers") or {}).get("User-Agent", "").startswith("Mozilla/")
                   and r["headers"].get("X-Real-IP") != source})


# --- commits ---------------------------------------------------------------

# The web operations that commit one file, each naming its upload token and asset.
FILE_COMMITS = ("CommitUploadNew", "CommitUploadZeph", "CommitUploadZephForce", "CommitUploadHolven",
                "CommitUploadHolvenForce")
# Those whose answer is a media ID, which the release commit of the upload names.
MEDIA_COMMITS = ("CommitUploadNew", "CommitUploadHolven")


def form_value(request, name):
    return ((request.get("form") or {}).get(name) or [""])[0]


def file_commits(work, route, requests):
    """(upload token, asset GUID, file, operation) of each file commit, in order. The file
    is the content the asset was registered with (its digest) or, on the
    socket route, the stored copy's digest; the asset GUID when neither is known."""
    registered = {}
    commits = []
    for r in requests:
        operation = r.get("operation")
        if operation == "SaveAssetMetaData":
            registered[form_value(r, "assetToken").upper()] = form_value(r, "assetHash").upper()
        elif operation in FILE_COMMITS:
            token, asset = form_value(r, "uploadToken").upper(), form_value(r, "uploadGuid").upper()
            commits.append((token, asset, registered.get(asset) or asset, operation))
        elif operation == "socket-upload" and r.get("kind") == "commitAsset":
            fields = r.get("fields") or {}
            token, asset = fields.get("uploadGUID", "").upper(), fields.get("assetGUID", "").upper()
            stored = os.path.join(route_folder(work, route), "stored", fields.get("assetGUID", ""))
            commits.append((token, asset, (md5_of(stored) if os.path.isfile(stored) else "") or asset, "commitAsset"))
    return commits


def check_commits(args, route, result, requests):
    problems, checked = [], 0
    if not route.endswith("-again"):
        return checked, problems
    commits = file_commits(args.work, route, requests)
    checked = len(commits)
    names = {}
    for entry in result.get("rows", []):
        names.setdefault(entry.get("asset_guid", "").upper(), entry.get("title") or entry.get("path"))
    for file in sorted({c[2] for c in commits}):
        times = sum(1 for c in commits if c[2] == file)
        if times > 1:
            asset = next(c[1] for c in commits if c[2] == file)
            problems.append(f"{names.get(asset, file)} committed {times} times")
    aborted = {(form_value(r, "uploadToken").upper(), form_value(r, "uploadGuid").upper())
               for r in requests if r.get("operation") == "AbortUploadNew"}
    for token, asset, _, _ in commits:
        if (token, asset) in aborted:
            problems.append(f"{names.get(asset, asset)} committed under upload {token} after it was aborted there")
    # A release upload (its metadata saved) commits its files inside its release.
    releases = {form_value(r, "uploadToken").upper() for r in requests if r.get("operation") == "SaveReleaseMetaData"}
    in_release = {}
    for r in requests:
        if r.get("operation") == "CommitRelease":
            token = form_value(r, "uploadToken").upper()
            in_release[token] = in_release.get(token, 0) + len([i for i in form_value(r, "mediaIDs").split(",") if i])
    for token in sorted(releases):
        committed = sum(1 for c in commits if c[0] == token and c[3] in MEDIA_COMMITS)
        if committed != in_release.get(token, 0):
            problems.append(f"upload {token}: {committed} file(s) committed with a media ID, "
                            f"{in_release.get(token, 0)} in its release commit")
    return checked, problems


# --- pictures ----------------------------------------------------------------

def fresh_png(path, started):
    try:
        with open(path, "rb") as f:
            head = f.read(8)
        return head == b"\x89PNG\r\n\x1a\n" and os.path.getmtime(path) >= started and os.path.getsize(path) > 1000
    except OSError:
        return False


def check_pictures(args, route, result, requests, started):
    problems, checked = [], 0
    if not args.screenshots:
        return checked, problems
    page = result.get("page", "release")
    wanted = {"add files": f"{page}-page", "check the video": "video-check", "edit the metadata": "editor",
              "wait for the upload's end": "transfer"}
    for step, picture in wanted.items():
        if not ran(result, step):
            continue
        # sender-<route>-<picture>.png, or pictures of its parts (sender-order-editor-audio.png).
        # A route run again ("R-again") takes its pictures under R's name.
        pattern = os.path.join(glob.escape(args.screenshots), f"sender-{edition_of(route)}-{picture}*.png")
        checked += 1
        if not any(fresh_png(path, started) for path in glob.glob(pattern)):
            problems.append(f"no picture of this run: {os.path.basename(pattern)}")
    return checked, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--screenshots", default="")
    args = parser.parse_args()

    secrets = run_secrets(args.work)
    started = os.path.getmtime(os.path.join(args.work, "run", "secrets")) - 1
    source = proxy_source(args.work)
    qaprobe_cache, linted = {}, {}
    checks = {
        "video-check": lambda *a: check_video(*a, qaprobe_cache),
        "xml": lambda *a: check_xml(*a, linted),
        "secrets": lambda *a: check_secrets(*a, secrets),
        "proxy": lambda *a: check_proxy(*a, source),
        "pictures": lambda *a: check_pictures(*a, started),
        "commits": check_commits,
    }
    report, failed = {}, False
    for route in [r for r in args.routes.split(",") if r]:
        result = route_result(args.work, route)
        requests = route_requests(args.work, route)
        for name, run in checks.items():
            checked, problems = run(args, route, result, requests)
            report.setdefault(name, {})[route] = {"checked": checked, "problems": problems}
            failed |= bool(problems)
            outcome = "FAILED" if problems else ("ok" if checked else "nothing to check")
            print(f"check {name} of route {route}: {outcome}" + (f" ({checked} checked)" if checked else ""))
            for problem in problems:
                print(f"  {problem}")
        direct = browser_requests_around_proxy(args.work, route, requests, source)
        if direct:
            report.setdefault("notes", {})[route] = {"web windows not through the proxy": direct}
            print(f"note on route {route}: the web windows went direct (their engine never proxies loopback): "
                  + ", ".join(os.path.basename(p) for p in direct))
    with open(os.path.join(args.work, "checks.json"), "w") as f:
        json.dump(report, f, indent=1)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
