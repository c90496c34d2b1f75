"""CDDB over HTTP for the CD tests: "cddb query" and "cddb read" at
/~cddb/cddb.cgi, answered from cddb/discs.json (by disc ID). Requests are
recorded by the service like every other; scripted replies for the path
(malformed, truncated, 404, delays) take precedence as usual.
"""
import json
import os

import operations

CDDB_PATH = "/~cddb/cddb.cgi"
_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cddb", "discs.json")


def _discs():
    with open(_FIXTURES, encoding="utf-8") as f:
        return json.load(f)


def _matches(disc_id, disc):
    if "generate" in disc:
        return [{"category": "misc", "id": "%08x" % (int(disc_id, 16) + i),
                 "dtitle": "Artist %d / Album %d" % (i, i), "genre": "Generated", "year": "",
                 "titles": ["Match %d track %d" % (i, t + 1) for t in range(2)]}
                for i in range(disc["generate"])]
    return [dict(m, id=disc_id) for m in disc["matches"]]


def _query(words, discs):
    # cddb query <id> <count> <offsets...> <seconds>
    if len(words) < 5:
        return "500 Command syntax error\r\n"
    disc = discs.get(words[2].lower())
    if not disc:
        return "202 No match for disc ID %s.\r\n" % words[2]
    matches = _matches(words[2].lower(), disc)
    if len(matches) == 1:
        m = matches[0]
        return "200 %s %s %s\r\n" % (m["category"], m["id"], m["dtitle"])
    lines = ["210 Found exact matches, list follows (until terminating `.')"]
    lines += ["%s %s %s" % (m["category"], m["id"], m["dtitle"]) for m in matches]
    return "\r\n".join(lines + ["."]) + "\r\n"


def _read(words, discs):
    # cddb read <category> <id>
    if len(words) != 4:
        return "500 Command syntax error\r\n"
    category, wanted = words[2], words[3].lower()
    for disc_id, disc in discs.items():
        if disc_id.startswith("_"):
            continue
        for m in _matches(disc_id, disc):
            if m["id"] == wanted and m["category"] == category and not m.get("missing"):
                lines = ["210 %s %s CD database entry follows (until terminating `.')" % (category, wanted),
                         "# xmcd", "DISCID=%s" % wanted, "DTITLE=%s" % m["dtitle"],
                         "DYEAR=%s" % m.get("year", ""), "DGENRE=%s" % m.get("genre", "")]
                lines += ["TTITLE%d=%s" % (i, t) for i, t in enumerate(m["titles"])]
                lines += ["EXTD=", "PLAYORDER="]
                return "\r\n".join(lines + ["."]) + "\r\n"
    return "401 %s %s No such CD entry in database.\r\n" % (category, wanted)


def cddb_cgi(request, context):
    command = (request["query"].get("cmd") or [""])[0]
    words = command.split()
    if request["query"].get("proto", [""])[0] != "6" or len(words) < 2 or words[0] != "cddb":
        return 200, "500 Command syntax error\r\n", "text/plain"
    discs = _discs()
    if words[1] == "query":
        return 200, _query(words, discs), "text/plain; charset=utf-8"
    if words[1] == "read":
        return 200, _read(words, discs), "text/plain; charset=utf-8"
    return 200, "500 Unrecognized command\r\n", "text/plain"


operations.PATH_HANDLERS[CDDB_PATH] = cddb_cgi
