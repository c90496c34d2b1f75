#pragma once
#include <string>

namespace plenk::platform {

// A module is a shared object that the program needs only for some jobs (a
// burn, a tagged MP3, a quality check), so the libraries behind it are not
// mapped into a session that never runs one. It is loaded by absolute path
// from `folder` the first time a job asks for it and stays loaded for the
// life of the program.
//
// Returns the address of `symbol` in `folder`/`fileName`; null when the
// module cannot be loaded or lacks the entry, with `error` saying which and
// why (the loader's own text). Callers log it and fail the job.
void* ModuleEntry(const std::string& folder, const std::string& fileName, const char* symbol, std::string& error);

// ModuleEntry cast to the entry's function type.
template <typename Entry>
Entry ModuleFunction(const std::string& folder, const std::string& fileName, const char* symbol, std::string& error)
{
    return reinterpret_cast<Entry>(ModuleEntry(folder, fileName, symbol, error));
}

}  // namespace plenk::platform
