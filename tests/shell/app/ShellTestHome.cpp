#include "tests/shell/app/ShellTestHome.h"

#include "tests/support/TempDir.h"

void PrepareHome(const std::string& home, int servicePort)
{
    plenk::test::RunCommand("'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home +
                            "' --service 127.0.0.1:" + std::to_string(servicePort));
}
