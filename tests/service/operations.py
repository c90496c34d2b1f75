"""Default replies of the local service, one function per web operation.

A handler takes (request, context) and returns (status, body, content_type).
Replies have the shape the client reads: most operations escape their XML
inside the service's string element (envelope()); the delivery and
auto-download operations answer plain markup.
"""
import os
import re
from urllib.parse import parse_qs
from xml.sax.saxutils import escape

# The service's XML namespace: one constant, shared with the client.
SERVICE_NAMESPACE = "http://services.plenk.test/"

XML = "text/xml; charset=utf-8"


def envelope(inner_xml):
    """The string element that wraps a reply, with the XML inside escaped."""
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            f'<string xmlns="{SERVICE_NAMESPACE}">{escape(inner_xml)}</string>')


def plain(xml):
    return 200, xml, XML


def enveloped(inner_xml):
    return 200, envelope(inner_xml), XML


# operation name -> handler; later subsystems add theirs.
HANDLERS = {}

# exact path -> handler, for pages and files outside the web operations.
PATH_HANDLERS = {}


def operation(name):
    def register(fn):
        HANDLERS[name] = fn
        return fn
    return register


@operation("Ping")
def ping(request, context):
    return enveloped("<Success>true</Success>")


# --- Faults, in the shape of each operation's own reply -------------------

# Operations whose reply is plain markup, searched exactly as received.
PLAIN_OPERATIONS = {"AutoDownload", "AutoDownloadQAPass", "AutoDownloadHouseID", "DownloadAsset"}


def error_xml(code=None, message=None):
    """The service's error reply; without a code, its message alone."""
    inner = f"<ErrorCode>{escape(code)}</ErrorCode>" if code else ""
    return f"<Error>{inner}<ErrorMessage>{escape(message or 'scripted error')}</ErrorMessage></Error>"


def shaped(operation, inner_xml):
    return plain(inner_xml) if operation in PLAIN_OPERATIONS else enveloped(inner_xml)


def fault_reply(operation, fault, message=None):
    """A scripted fault: "error" (no code), "token_expired", "error:<CODE>",
    "404" or "500"; `message` is the error reply's message. Stalls are
    scripted with the reply's "delay"."""
    if fault in ("404", "500"):
        return int(fault), "scripted status", "text/plain"
    if fault == "token_expired":
        return shaped(operation, error_xml("TOKEN_EXPIRED", message))
    if fault.startswith("error:"):
        return shaped(operation, error_xml(fault[len("error:"):], message))
    return shaped(operation, error_xml(None, message))


def first(request, key, default=""):
    """First value of a query or form key."""
    values = request["query"].get(key) or request["form"].get(key)
    return values[0] if values else default


# --- Agent operations (AgentServices.asmx, GET) ---------------------------

SAMPLE_CONFIGURATION = (
    "<AgentConfiguration><ContactName>Local Tester</ContactName>"
    "<Permissions><PermissionID>78</PermissionID><PermissionID>82</PermissionID></Permissions>"
    "<ContactListIDs><ContactListDetails>Local 1</ContactListDetails></ContactListIDs>"
    "</AgentConfiguration>")

CONFIGURATION_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "configuration")


def configuration_fixture(name):
    """A configuration reply by name: "permissions-78-83" (any of the ids
    78, 80, 82, 83, or "permissions-none") builds one with those permissions;
    any other name is a file of configuration/ ("full", "minimal")."""
    if name.startswith("permissions-"):
        ids = [] if name == "permissions-none" else name[len("permissions-"):].split("-")
        permissions = "".join(f"<PermissionID>{escape(i)}</PermissionID>" for i in ids)
        return ("<AgentConfiguration><ContactName>Permission Tester</ContactName>"
                f"<Permissions>{permissions}</Permissions></AgentConfiguration>")
    if not re.fullmatch(r"[a-z0-9-]+", name):
        raise ValueError(f"bad fixture name {name!r}")
    with open(os.path.join(CONFIGURATION_DIR, name + ".xml"), encoding="utf-8") as f:
        return f.read().strip()


@operation("GetAgentConfiguration")
def get_agent_configuration(request, context):
    return enveloped(context.get("configuration", SAMPLE_CONFIGURATION))


@operation("AuthenticateServiceManager")
def authenticate_service_manager(request, context):
    if not first(request, "username") or not first(request, "password"):
        return enveloped(error_xml("LOGIN_FAILED"))
    return enveloped(context.get("configuration", SAMPLE_CONFIGURATION))


@operation("AgentUpdateAvailable")
def agent_update_available(request, context):
    # "ForceUpdate", "AutoUpdate" or anything else for none.
    action = context.get("update_action", "NoUpdate")
    return enveloped(f"<UpdateAction><Response>{escape(action)}</Response></UpdateAction>")


@operation("CheckForUpdates")
def check_for_updates(request, context):
    exists = "true" if context.get("update_exists") else "false"
    return enveloped(f"<UpdateAction><Response>{exists}</Response></UpdateAction>")


def update_dictionary(directory, files):
    """The update dictionary: UpdateDirectory and one File per (name, size),
    each a direct child of the reply's root once the envelope is unescaped."""
    entries = "".join(f"<File><FileName>{escape(name)}</FileName><FileSize>{size}</FileSize></File>"
                      for name, size in files)
    return f"<UpdateDirectory>{escape(directory)}</UpdateDirectory>{entries}"


@operation("GetAgentUpdateDictionary")
def get_agent_update_dictionary(request, context):
    # POST agentTokenID=...; the files of <data>/updates, when that folder exists.
    if not first(request, "agentTokenID"):
        return enveloped(error_xml("TOKEN_EXPIRED"))
    folder = os.path.join(context["data"], "updates") if context.get("data") else ""
    names = sorted(os.listdir(folder)) if folder and os.path.isdir(folder) else []
    files = [(name, os.path.getsize(os.path.join(folder, name))) for name in names]
    return enveloped(update_dictionary(context.get("update_directory", "5.0.7.04"), files))


@operation("GetWatermarkMetadata")
def get_watermark_metadata(request, context):
    # A fixture of tests/service/watermarks/ named by the mark when there is
    # one; otherwise the details of a local receiver naming the mark.
    mark = first(request, "watermark")
    if re.fullmatch(r"[0-9A-Za-z]{1,64}", mark or ""):
        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "watermarks", mark + ".xml")
        if os.path.isfile(fixture):
            with open(fixture, encoding="utf-8") as f:
                return enveloped(f.read())
    return enveloped("<WatermarkMetadata><WatermarkData>"
                     f"<MediaValueWatermarkID>{escape(mark)}</MediaValueWatermarkID>"
                     "<ConactName>Local </ConactName><ReceiverName>Receiver</ReceiverName>"
                     "<OrganizationName>Local Station</OrganizationName>"
                     "</WatermarkData></WatermarkMetadata>")


# --- Download operations (AgentDownloadServices.asmx, GET) ----------------

def _auto_download(request, context):
    waiting = bool(context.get("deliveries"))
    return plain("<AutoDownload>" + ("AutoDownloadAvailable" if waiting else "AutoDownloadNoRelease")
                 + "</AutoDownload>")


for _name in ("AutoDownload", "AutoDownloadQAPass", "AutoDownloadHouseID"):
    operation(_name)(_auto_download)


@operation("DownloadAsset")
def download_asset(request, context):
    # The next waiting delivery, offered once: "<Download>" root holding
    # Release and the asset element. A queued entry starting with "<?" or
    # "!" is sent as it is ("!" removed), for unusable replies.
    with context["lock"]:
        deliveries = context.setdefault("deliveries", [])
        if context.get("until_outcome") == "completed":
            # As a service that keeps cancelled and failed deliveries in the bin.
            last = context.get("last_outcomes", {})
            delivery = next((d for d in deliveries if last.get(_media_value_id(d)) != "DownloadAsset_Completed"), None)
        elif context.get("until_outcome"):
            heard = context.get("outcomes_heard", set())
            delivery = next((d for d in deliveries if _media_value_id(d) not in heard), None)
        else:
            delivery = deliveries.pop(0) if deliveries else None
    if delivery is None:
        return plain("<NoDelivery/>")
    if delivery.startswith("!"):
        return plain(delivery[1:])
    return plain(f"<Download>{delivery}</Download>")


def _media_value_id(delivery):
    found = re.search(r"<MediaValueID>\s*(-?\d+)\s*</MediaValueID>", delivery)
    return found.group(1) if found else None


def _transfer_end(request, context):
    with context["lock"]:
        context.setdefault("outcomes_heard", set()).add(first(request, "mediaValueID"))
        context.setdefault("last_outcomes", {})[first(request, "mediaValueID")] = request["operation"]
    return enveloped("<Success>true</Success>")


for _name in ("DownloadAsset_Completed", "DownloadAsset_Cancelled", "DownloadAsset_Failed"):
    operation(_name)(_transfer_end)


@operation("CreateMediaValueWatermark")
def create_media_value_watermark(request, context):
    # 32 characters that stand for the delivery.
    import hashlib
    media_value = first(request, "mediaValueID")
    mark = hashlib.md5(f"plenk-watermark-{media_value}".encode()).hexdigest().upper()
    return enveloped(f"<Watermark>{mark}</Watermark>")


# --- Upload operations (AgentServices.asmx, form POST) --------------------

def _success(request, context):
    return enveloped("<Success>true</Success>")


for _name in ("SaveReleaseMetaData", "SaveAssetMetaData", "UploadAssetData", "AbortUploadNew",
              "CommitUploadZephForce", "CommitUploadHolvenForce"):
    operation(_name)(_success)


def _next_id(context, key, start):
    context[key] = context.get(key, start) + 1
    return context[key]


@operation("CommitUploadNew")
def commit_upload_new(request, context):
    return enveloped(f"<MediaID>{_next_id(context, 'media_id', 5000)}</MediaID>")


@operation("CommitRelease")
def commit_release(request, context):
    return enveloped(f"<ReleaseID>{_next_id(context, 'release_id', 900)}</ReleaseID>")


@operation("UploadLogFile")
def upload_log_file(request, context):
    return enveloped("true")


@operation("CommitUploadZeph")
def commit_upload_zeph(request, context):
    return enveloped(f"<Filename>ZEPH_{escape(first(request, 'referenceID'))}.wav</Filename>")


@operation("CommitUploadHolven")
def commit_upload_holven(request, context):
    media_id = _next_id(context, "media_id", 5000)
    return enveloped(f"<Filename>HOLVEN_{escape(first(request, 'referenceID'))}.wav</Filename>"
                     f"<MediaID>{media_id}</MediaID>")


# --- Delivery XML in the broadcast formats (AgentDownloadServices.asmx) ---

def _ids(request):
    return {k: escape(first(request, k)) for k in ("mediaID", "releaseID", "metaTypeID", "schemaID")}


def _asset_xml(request, context):
    ids = _ids(request)
    asset = "Video" if ids["schemaID"] == "1" else "Audio"
    return enveloped(f"<Asset><{asset}><MediaID>{ids['mediaID']}</MediaID><Title>Sample &amp; Title</Title>"
                     f"<PrimaryGfx>cover_200jpg.jpg</PrimaryGfx></{asset}>"
                     f"<Release><ReleaseID>{ids['releaseID']}</ReleaseID></Release></Asset>")


def _with_element(element, root):
    def handler(request, context):
        ids = _ids(request)
        return enveloped(f"<{root}><Id>{ids['mediaID']}</Id><{element}>server-name.wav</{element}>"
                         f"<Format>{escape(first(request, 'downloadFormatID'))}</Format></{root}>")
    return handler


def _document(root):
    def handler(request, context):
        return enveloped(f"<{root}><Id>{_ids(request)['mediaID']}</Id></{root}>")
    return handler


def _harris_original(request, context):
    return enveloped(f'<HarrisOriginal><Id>{_ids(request)["mediaID"]}</Id></HarrisOriginal>')


operation("GetAssetXml")(_asset_xml)
operation("GetFlipFactoryAssetXml")(_with_element("FILE_NAME", "FlipFactory"))
operation("GetHarrisAutomationAssetXml")(_with_element("FILE_NAME", "HarrisA1"))
operation("GetHarrisAutomationOriginalAssetXml")(_harris_original)
operation("GetAvidAutomationAssetXml")(_with_element("aaFilename", "AvidAutomation"))
operation("GetComcastAssetXml")(_with_element("MediaFileName", "Comcast"))
operation("GetBXFNBCAssetXml")(_document("BxfNbc"))
operation("GetBXFAssetXml")(_with_element("PathName", "Bxf"))
operation("GetTurnerAssetXml")(_document("Turner"))
operation("GetScrippsAssetXml")(_with_element("FILE_NAME", "Scripps"))


# --- Pages of the service, shown in the program's browser windows ---------

LOGIN_PATH = "/PLENK.WebApp.Public/Secure/Manager/Login.aspx"
LANDING_PATH = "/PLENK.WebApp.Public/Manager/Agent/LandingPage/LandingPage.aspx"
MORE_INFO_PATH = "/PLENK.WebApp.Public/StaticContent/AppMoreInfo.aspx"
ERROR_REPORT_PATH = "/PLENK.WebApp.Public/Manager/Agent/Tools/DownloadErrorReport.aspx"
HTML = "text/html; charset=utf-8"


def page(title, body, script=""):
    return (f"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{escape(title)}</title></head>"
            "<body style=\"font-family: sans-serif; background: #dddddd\">"
            f"{body}<script>{script}</script></body></html>")


def login_page(request, context):
    """The sign-in form. Signing in here is the service's business; the stand-in
    closes its own window after a short delay, the way the real page does
    once the user has signed in (an automatic log-in posts its credentials)."""
    delay = int(context.get("login_close_ms", 400))
    body = ("<h2>PLENK Manager - Sign in</h2><form method=\"post\">"
            "<p>User <input name=\"user\"></p><p>Password <input name=\"password\" type=\"password\"></p>"
            "<p><button type=\"submit\">Sign in</button></p></form>")
    return 200, page("PLENK Sign in", body, f"setTimeout(function() {{ window.close(); }}, {delay});"), HTML


def landing_page(request, context):
    body = "<h1>Welcome to PLENK</h1><p>Your deliveries, releases and orders at a glance.</p>"
    return 200, page("PLENK Welcome", body), HTML


def more_info_page(request, context):
    body = ("<h1>PLENK Manager</h1><p>Updates bring new delivery formats, faster transfers and fixes. "
            "Install them when the manager offers them.</p>")
    return 200, page("PLENK More Information", body), HTML


def error_report_page(request, context):
    """The download error report: one row per "media-kind-release-code" entry
    of SerrorQueryString (code 1 failed, 4 cancelled)."""
    query = parse_qs(request.get("raw_query", ""), keep_blank_values=True)
    entries = [e for e in query.get("SerrorQueryString", [""])[0].split(",") if e]
    outcomes = {"1": "Failed", "4": "Cancelled"}
    rows = ""
    for entry in entries:
        media, kind, release, code = (entry.split("-", 3) + ["", "", "", ""])[:4]
        cells = (media, kind, release, outcomes.get(code, code))
        rows += "<tr>" + "".join(f"<td>{escape(v)}</td>" for v in cells) + "</tr>"
    body = ("<h3>Download Error Report</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">"
            "<tr><th>Media</th><th>Kind</th><th>Release</th><th>Outcome</th></tr>" + rows + "</table>")
    return 200, page("PLENK Download Error Report", body), HTML


PATH_HANDLERS[LOGIN_PATH] = login_page
PATH_HANDLERS[LANDING_PATH] = landing_page
PATH_HANDLERS[MORE_INFO_PATH] = more_info_page
PATH_HANDLERS[ERROR_REPORT_PATH] = error_report_page
