#pragma once

namespace plenk {

// Before the application object exists. Where the engine's sandbox is
// turned off (only ever by the environment, for root), its page processes
// are started directly instead of from pre-forked helpers, so that no
// helper process stays once no web page is open.
void PrepareWebEngineProcesses();

}  // namespace plenk
