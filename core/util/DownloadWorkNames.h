#pragma once
#include <string_view>

namespace plenk {

// Whether `text` is a GUID as CreateGuidText writes it: 8-4-4-4-12 upper-case
// hexadecimal digits.
bool IsGuidText(std::string_view text);

// Whether `name` is one the download code gives its files in data/tmp:
//   "<server name>_<GUID>"               a transfer's part file
//   "<server name>_<GUID>.plain<ext>"    an encrypted delivery decrypted along
//   "<name>.plenk"                       an encrypted download kept by its name
//   "<GUID><ext>"                        a decryption's output
// each possibly followed by a processing step's suffix (".decrypting",
// ".wm", ".cart", ".tags"). <ext> is empty or begins with a dot; no other
// name counts, so a user's file that merely resembles one stays.
bool IsDownloadWorkName(std::string_view name);

}  // namespace plenk
