"""The video check's result page, VideoQA2.aspx: answers with a small HTML
page that lists the query parameters it received, in order (the service
records the request like every other, raw query included). Scripted replies
for the path take precedence as usual.
"""
import html
from urllib.parse import parse_qsl

import operations

VIDEO_QA_PATH = "/PLENK.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx"


def video_qa_page(request, context):
    pairs = parse_qsl(request.get("raw_query", ""), keep_blank_values=True)
    rows = "".join("<tr><td>%s</td><td>%s</td></tr>" % (html.escape(k), html.escape(v)) for k, v in pairs)
    body = ("<!DOCTYPE html><html><head><title>Video QA</title></head>"
            "<body style='font-family: sans-serif; font-size: 12px'><h3>Video Quality Check</h3>"
            "<table border='1' cellspacing='0' cellpadding='2'>%s</table></body></html>" % rows)
    return 200, body, "text/html; charset=utf-8"


operations.PATH_HANDLERS[VIDEO_QA_PATH] = video_qa_page
