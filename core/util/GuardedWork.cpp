/*
 * Calls a function and turns whatever it throws into a log line and a false result.
 */
#include "core/util/GuardedWork.h"

#include "core/log/Log.h"

#include <exception>

namespace plenk {

bool RunGuarded(const std::function<void()>& work, const std::string& job, const std::string& location)
{
    try {
        // An empty function throws std::bad_function_call here, which is logged like other errors.
        work();
        return true;
    } catch (const std::exception& error) {
        WriteLogError(job + " failed with an unexpected error: " + error.what(), location);
    } catch (...) {
        WriteLogError(job + " failed with an unexpected error.", location);
    }
    return false;
}

}  // namespace plenk
