#pragma once

namespace plenk {

// The agent version that the client reports to the service and writes into
// the files it produces.
inline constexpr char kAgentVersion[] = "5.0.7.03";

}  // namespace plenk
