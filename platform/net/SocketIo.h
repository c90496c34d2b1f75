#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>

// Blocking TCP helpers with time-outs, for the socket transfer protocols.
namespace plenk::platform {

// A decimal port text of 1 to 65535, nothing else.
bool ParsePort(const std::string& text, int& port);

// The IPv4 address and port: a dotted quad, or (with `lookUpName`) a host
// name looked up; nothing when either is unusable.
std::optional<sockaddr_in> ResolvePeer(const std::string& host, const std::string& portText, bool lookUpName);

// Connects to `peer` within `timeout`; the connected (blocking) socket, or
// -1 with errno set. `stop`, when given, is asked every tenth of a second
// and ends the attempt once it holds (errno ECANCELED): a user's cancel
// need not wait out the time-out.
int ConnectWithTimeout(const sockaddr_in& peer, std::chrono::milliseconds timeout,
                       const std::function<bool()>& stop = {});

// The two halves of ConnectWithTimeout, for an owner that must be able to
// cut the wait from another thread: shutting the socket down ends it at once.
// BeginConnect: a non-blocking socket whose connection to `peer` is under
// way, or -1 with errno set.
int BeginConnect(const sockaddr_in& peer);
// Waits up to `timeout` (or until `stop` holds, as above) for the connection
// begun on `sock`; true leaves the socket connected and blocking, false sets
// errno. The socket stays open either way: its owner closes it.
bool FinishConnect(int sock, std::chrono::milliseconds timeout, const std::function<bool()>& stop = {});

// Sends all of `text`, retrying short sends; false when the connection broke
// or the socket's send time-out passed without progress. `stop`, when given,
// is asked at least every tenth of a second while the peer takes nothing and
// ends the send once it holds (errno ECANCELED): a user's cancel need not
// wait for a peer that stopped reading.
bool SendAll(int sock, const std::string& text, const std::function<bool()>& stop = {});
bool SendAll(int sock, const char* data, std::size_t size, const std::function<bool()>& stop = {});

enum class WaitOutcome { Readable, Idle, Error, Stopped };

// Waits up to `slice` for data (or the peer's close) on `sock`. Callers
// wait in short slices so they can look at a cancel flag in between.
WaitOutcome WaitReadable(int sock, std::chrono::milliseconds slice);

// Waits up to `limit` (0: no limit) for data or the peer's close, asking
// `stop` at least every tenth of a second: Stopped once it holds, Idle when
// the limit passed.
WaitOutcome WaitReadableUnless(int sock, std::chrono::milliseconds limit, const std::function<bool()>& stop);

// The socket's own receive time-out (SO_RCVTIMEO); 0 when it has none.
std::chrono::milliseconds ReceiveTimeoutOf(int sock);

// Shuts a socket down in both directions and closes it; -1 afterwards.
void CloseSocket(int& sock);

// Closes a socket at once, dropping what the peer has not taken yet (the
// peer sees a reset), whatever linger time it was given; -1 afterwards.
void AbortSocket(int& sock);

}  // namespace plenk::platform
