#pragma once
#include "core/util/UpdaterHandOver.h"

#include <chrono>
#include <string>

namespace plenk {

// How long the start-up and log-off clean-up waits for a running updater
// before it goes on without it.
constexpr std::chrono::milliseconds kUpdaterWaitLimit{std::chrono::minutes(2)};

// Whether an updater of this user runs now (the clean-up would wait for it).
bool IsUpdaterRunning();

// The start-up and log-off clean-up: waits (up to `limit`) for a running
// updater of this user, then moves a delivered "data/tmp/PLENKAPPUpdate"
// onto "<home>/PLENKAPPUpdate" when a completed update staged it whole
// (else removes it), and empties data/tmp, data/tmp/copy, data/tmp/upload
// and data/tmp/upload/chunk (files only; the files of deliveries still to be
// processed stay), and removes the other folders of data/tmp, which unfinished
// updates left (data/tmp/rollback stays). While the updater still runs its
// files are left alone, and so is everything when `homeFolder` is not a
// resolved home (`IsResolvedHomeFolder`). True when an updater was moved
// into place. It blocks: a window calls it off its own thread.
bool CleanUpHomeTempFolders(const std::string& homeFolder,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(250),
                            std::chrono::milliseconds limit = kUpdaterWaitLimit);

}  // namespace plenk
