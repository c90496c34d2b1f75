// Greets the session bus as PLENKAPP does at its start, then starts the
// program in its arguments as PLENKAPP starts one for the user (an opener),
// and waits for it. Prints what the greeting met.
#include "platform/process/ChildProcess.h"
#include "platform/secrets/SessionBusAtStart.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const auto greeting = plenk::platform::GreetSessionBusBeforeTheToolkit();
    std::printf("greeting %d\n", static_cast<int>(greeting));
    const plenk::platform::StartedChild child =
        plenk::platform::StartChild({std::vector<std::string>(argv + 1, argv + argc)});
    if (child.pid < 0) return 1;
    const plenk::platform::ReapedChild reaped(child.pid);
    return reaped.WaitUntil(std::chrono::steady_clock::now() + std::chrono::minutes(2)) == 0 ? 0 : 1;
}
