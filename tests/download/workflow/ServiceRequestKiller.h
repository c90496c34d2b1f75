#pragma once
#include <string>

// Kills this process (SIGKILL) inside one request to the local service:
// at its entry, before a byte of it leaves (the service never hears it), or
// at its return, once the first bytes of the answer arrived and before the
// program reads them (the service acted on it). The socket calls libcurl
// makes (connect, send, recv) are taken over by the test program itself, as
// FileCallKiller.h takes the file calls, so the program keeps no hook.
namespace plenk::test {

enum class RequestMoment { Entry, Return };

// Arms the kill at `moment` of the `occurrence`-th request (1 the first)
// from now on to the loopback `port` whose path ends in `operation`.
void KillAtServiceRequest(int port, const std::string& operation, int occurrence, RequestMoment moment);

// Disarms.
void KillNoServiceRequest();

}  // namespace plenk::test
