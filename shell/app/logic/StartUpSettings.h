#pragma once
#include "core/settings/AgentSettings.h"

#include <memory>

namespace plenk {

// The settings of the program's start: a first start finds its folders made
// and a default settings file (a part that cannot be made is said, and the
// start goes on); the log is bound before the settings load so
// that its complaints are kept (what the folders' clean-up did before is
// written then too); old log files go. Null (with a log line)
// when no home folder resolves: every clean-up after it would work on
// folders of the root, so the program ends without touching a file.
std::unique_ptr<AgentSettings> LoadStartUpSettings();

}  // namespace plenk
