// Unwrapping a reply at the size cap of the web operations: 16 MiB of "&lt;",
// the worst case for entity decoding, unwrapped as every operation does it,
// against `sed` turning the same entities back in a file of the same text.
// Prints the seconds of each side and their ratio.
//
//   build/bin/reply_bench [MiB, default 16] [rounds, default 3]
#include "bench/common/SideBySide.h"
#include "core/webservices/WebServiceFrame.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace plenk;
using namespace plenk::bench;

int main(int argc, char** argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string reply;
    reply.reserve(static_cast<std::size_t>(mib) << 20);
    while (reply.size() + 4 <= static_cast<std::size_t>(mib) << 20) reply += "&lt;";

    test::TempDir dir;
    const std::string path = dir / "reply.xml";
    test::WriteFile(path, reply);
    const std::string sed = "sed -e 's/&lt;/</g' -e 's/&gt;/>/g' '" + path + "' > /dev/null";

    std::size_t unwrapped = 0;
    const SideBySide runs = Alternate(
        rounds, [&] { return Seconds([&] { unwrapped = UnwrapReply(reply).size(); }); },
        [&] { return Seconds([&] { test::RunCommand(sed); }); });
    if (unwrapped != reply.size() / 4) {
        std::fprintf(stderr, "unwrapped %zu characters, expected %zu\n", unwrapped, reply.size() / 4);
        return 1;
    }
    const Spread ours = SpreadOf(runs.ours);
    std::printf("UnwrapReply of %ld MiB of \"&lt;\": median %.3f s (min %.3f, max %.3f); sed: median %.3f s\n", mib,
                ours.median, ours.min, ours.max, SpreadOf(runs.theirs).median);
    std::printf("speed ratio sed / ours: %s\n", SpreadText(SpreadOf(Ratios(runs)), runs.ours.size()).c_str());
    return 0;
}
