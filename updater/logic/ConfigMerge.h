#pragma once
#include <functional>
#include <string>

namespace plenk {

// Carries the user's values from the installed settings file into a
// delivered one before it replaces the installed file: the 124 keys of the
// merge table first, then every further key the settings table marks for the
// merge (the decryption pass phrase). Element texts only, compared byte for
// byte; the delivered file is saved (atomically) only when a text changed.
// `service_manager` and keys outside the table keep the delivered value.
//   - a key missing in the installed file keeps the delivered value (one log line);
//   - a key missing in the delivered file, or a file that is not XML, fails
//     the merge: nothing is saved;
//   - no installed file: the delivered one stays as it is (one log line).
// Secrets kept in the keyring are not touched: the file holds their empty texts.
// `log` gets one line per remark or failure.
bool MergeConfigFile(const std::string& newPath, const std::string& installedPath,
                     const std::function<void(const std::string&)>& log);

}  // namespace plenk
