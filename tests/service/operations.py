"""Default replies of the local service, one function per web operation.

A handler takes (request, context) and returns (status, body, content_type).
Replies have the shape the client reads: most operations escape their XML
inside the service's string element (envelope()); the delivery and
auto-download operations answer plain markup.
"""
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
