#pragma once
#include <string>

namespace plenk {

// Turns an encrypted delivery (".plenk") into the plain file.
//
// The delivery is a 16-byte IV followed by AES-128-CBC ciphertext with
// PKCS#7 padding; the key is the first 16 bytes of SHA-256 of the pass phrase
// (the `decrypt_pass_phrase` setting, shared with the service). Returns 1
// when the destination is complete and the source deleted, else 0 with an
// error log line; the source then stays where it was and no destination file
// is left behind. The pass phrase never reaches a log line.
int XCeedProcessFile(const std::string& sourcePath, const std::string& destinationPath, const std::string& passPhrase);

}  // namespace plenk
