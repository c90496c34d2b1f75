/*
 * Makes the certificates for TLS tests with one chain of openssl commands run through RunCommand.
 */
#include "tests/support/TestCa.h"

#include "tests/support/TempDir.h"

namespace plenk::test {

bool MakeTestCa(const std::string& dir)
{
    int status = 0;
    // The links joined by && stop at the first failure, so the last status speaks for the whole
    // chain. The CA must come first, as its key signs server.csr; ext.cnf must exist before that
    // signing, as it puts the name localhost into the certificate.
    RunCommand("cd '" + dir +
                   "' && "
                   "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                   "/CN=PlenkTestCA -keyout ca.key -out ca.pem "
                   "  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
                   "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                   "/CN=OtherCA -keyout other.key "
                   "  -out other.pem && "
                   "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost "
                   "-keyout server.key -out server.csr && "
                   "printf 'subjectAltName=DNS:localhost\\n' > ext.cnf && "
                   "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                   "  -extfile ext.cnf -out server.pem 2>&1",
               &status);
    return status == 0;
}

}  // namespace plenk::test
