/*
 * Runs a check's body so that an exception becomes a call to failed() and the given failure value;
 * the CheckId form adds the prefix and the course, then goes through the general one.
 */
#pragma once
// How the tester runs its entries: nothing a check throws reaches the caller.
#include "qaprobe/CheckCourse.h"
#include "qaprobe/CheckProfile.h"
#include "qaprobe/QATester.h"

#include <exception>

template <class Result, class Run>
Result QATester::guarded(const char* prefix, Result failure, Run&& run) const noexcept
{
    try {
        return run();
    } catch (const std::exception& e) {
        failed(prefix, e.what());
    } catch (...) {
        failed(prefix, "an unknown exception");
    }
    return failure;
}

template <class Result, class Check>
Result QATester::guarded(qaprobe::CheckId check, Result failure, Check&& run) const noexcept
{
    return guarded(qaprobe::ProfileOf(check).prefix, failure, [&] {
        // Built inside the guarded call, so an exception from either constructor is caught too.
        const qaprobe::CheckContext checkContext = context();
        qaprobe::CheckCourse course(checkContext, check);
        return run(course);
    });
}
