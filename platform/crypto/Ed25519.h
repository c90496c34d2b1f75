#pragma once
#include <string>

namespace plenk::platform {

// True when `signature` (64 raw bytes) is an Ed25519 signature of the whole
// file at `path` under the public key `publicKeyPem` (a PEM "PUBLIC KEY"
// block, or its one-line Base64 body). The file is mapped, not read into
// memory, so any size verifies in one pass; any failure is false.
bool VerifyEd25519FileSignature(const std::string& path, const std::string& signature, const std::string& publicKeyPem);

}  // namespace plenk::platform
