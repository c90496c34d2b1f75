"""The web operation of the connectivity diagnostic.

GetDiagnosticConfiguration answers plain markup with the six values the
diagnostic reads: a token, the socket download and upload servers of this
local service, and the name of the test file the download server sends.
The test file itself is a 25-byte file of that name in the data folder.
"""
from operations import operation, plain

DIAGNOSTIC_TOKEN = "9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C"
DIAGNOSTIC_FILE = "PlenkDiagnosticTest.txt"


@operation("GetDiagnosticConfiguration")
def get_diagnostic_configuration(request, context):
    return plain("<DiagnosticConfiguration>"
                 f"<socketGuid>{DIAGNOSTIC_TOKEN}</socketGuid>"
                 "<downloadSocketHost>127.0.0.1</downloadSocketHost>"
                 f"<downloadSocketPort>{context['download_port']}</downloadSocketPort>"
                 "<uploadSocketHost>127.0.0.1</uploadSocketHost>"
                 f"<uploadSocketPort>{context['award_port']}</uploadSocketPort>"
                 f"<fileName>{DIAGNOSTIC_FILE}</fileName>"
                 "</DiagnosticConfiguration>")
