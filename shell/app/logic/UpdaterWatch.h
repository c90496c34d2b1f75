#pragma once
#include "core/util/UpdaterHandOver.h"
#include "platform/fs/FileLock.h"

#include <chrono>
#include <optional>
#include <string>

namespace plenk {

// How long the start-up waits for an updater placing files in this home
// folder before it goes on without it.
constexpr std::chrono::milliseconds kUpdaterWaitLimit{std::chrono::minutes(2)};

// The start-up's clean-up: takes the home folder's in-use lock into `lock`
// (kept for the program's life), waiting up to `limit` while an updater of
// this home holds it, then `CleanUpHomeTempFolders`. An updater still
// holding it at the limit keeps its files for a later start (false, and
// `lock` stays unlocked); so does a lock that cannot be taken at all (a link
// or a FIFO at its name), said with its reason. Nothing is taken or created below a home that is
// not resolved (`IsResolvedHomeFolder`). It blocks: the start-up calls it
// before anything is shown.
bool CleanUpHomeAtStartUp(const std::string& homeFolder, std::optional<platform::FileLock>& lock,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(250),
                          std::chrono::milliseconds limit = kUpdaterWaitLimit);

// The clean-up of the start-up and of every log-off: moves a delivered
// "data/tmp/PLENKAPPUpdate" onto "<home>/PLENKAPPUpdate" when a completed
// update staged it whole (else removes it), empties data/tmp, data/tmp/copy,
// data/tmp/upload and data/tmp/upload/chunk (files only; the files of
// deliveries still to be processed stay), and removes the other folders of
// data/tmp, which unfinished updates left (data/tmp/rollback stays).
// It waits for nothing: while PLENKAPP holds the home folder's in-use lock,
// no updater of this home places files. True when an updater was moved into
// place; nothing is touched when `homeFolder` is not a resolved home.
bool CleanUpHomeTempFolders(const std::string& homeFolder);

}  // namespace plenk
