#pragma once
#include <functional>
#include <string>

namespace plenk {

// Carries the user's values from the installed settings file into a
// delivered one before it replaces the installed file: the 124 keys of the
// merge table first, then every further key the settings table marks for the
// merge (the decryption pass phrase). Element texts only, compared byte for
// byte. The merged text goes to `mergedPath` (created 0600, flushed); the
// delivered and the installed file are only read. `service_manager` and keys
// outside the table keep the delivered value.
//   - a key missing in the installed file keeps the delivered value (one log line);
//   - a key missing in the delivered file is added with the installed value
//     (one log line), so an older delivered file loses none of the user's values;
//   - a file that is not XML fails the merge: nothing is written;
//   - no installed file: the delivered one is taken as it is (one log line).
// Secrets kept in the keyring are not touched: the file holds their empty texts.
// `log` gets one line per remark or failure.
bool MergeConfigFile(const std::string& newPath, const std::string& installedPath, const std::string& mergedPath,
                     const std::function<void(const std::string&)>& log);

}  // namespace plenk
