#pragma once
#include <string>

namespace plenk::test {

// Makes, in `dir`, a test CA (ca.pem, ca.key), a server certificate for
// "localhost" only that it signs (server.pem, server.key), and a second CA
// that signs nothing (other.pem). False when openssl fails.
bool MakeTestCa(const std::string& dir);

}  // namespace plenk::test
