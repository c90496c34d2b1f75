#pragma once
#include <string>

// Text rules of the HTTP layer: how values travel in queries and form
// bodies, how a request path is made safe for a URL, and how the agent
// token shows in a log line.
namespace plenk {

// Every byte but the RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~)
// becomes "%XX", so the service decodes exactly the bytes that were meant:
// a "+" of Base64 or an "&" inside XML can no longer change the query.
std::string PercentEncode(const std::string& value);

// Percent-escapes the bytes that may not stand in a URL at all (controls,
// blank, quotation mark, "<", ">", "\", "^", "`", "{", "|", "}" and bytes
// above 0x7E); "%" and the URL's own delimiters are left alone.
std::string EscapeUrlPath(const std::string& path);

// The agent token as a log line may show it: its first 4 characters and "...".
std::string MaskToken(const std::string& token);

}  // namespace plenk
