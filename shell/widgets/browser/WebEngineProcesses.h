#pragma once

namespace plenk {

// Before the application object exists: keeps the web engine small, as it
// stays loaded for the whole session while its pages come and go.
// - The service's pages need no GPU: they are drawn in software, so no GL
//   driver is loaded (nothing else of the program uses GL).
// - Where the engine's sandbox is turned off (only ever by the environment,
//   for root), its page processes are started directly instead of from
//   pre-forked helpers, so that no helper process stays once no page is open.
// A setting the environment already makes is kept.
void PrepareWebEngineProcesses();

}  // namespace plenk
