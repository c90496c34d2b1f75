// The update list the updater reads: a list of about 4 MB (10,000 files with
// long names holding "&", escaped once more inside the service's string
// element) fetched from the local service, unescaped and read; then the
// unescaping alone on that list escaped once more and on 16 MiB of "&lt;".
// Prints the seconds and the rate of each.
//
//   build/bin/update_list_bench
#include "bench/common/SideBySide.h"
#include "core/settings/SettingsFile.h"
#include "core/util/Utility.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"
#include "updater/logic/ServerConfig.h"
#include "updater/logic/UpdateDictionary.h"

#include <cstdio>
#include <cstdlib>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::Seconds;

int main()
{
    std::string list = "<UpdateDirectory>5.1.0</UpdateDirectory>";
    for (int i = 0; i < 10000; ++i)
        list += "<File><FileName>lib" + std::to_string(i) + "&amp;" + std::string(330, 'x') +
                ".so</FileName><FileSize>1000</FileSize></File>";
    TempDir home;
    setenv("PLENK_HOME", home.path().c_str(), 1);
    EnsureHomeLayout(home.path());
    LocalService service(home.path());
    service.setReply("GetAgentUpdateDictionary", list);
    WriteConfigValues(home.path(), {{"protocol", "http"}, {"host", service.host()}, {"port", std::to_string(service.port())}});
    UpdaterServerConfig config;
    config.ReadServerConfig([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });

    std::string reply;
    UpdateDictionary dictionary;
    const double whole = Seconds([&] {
        if (config.GetAgentUpdateDictionary("BENCH", reply) != 1 || !ParseUpdateDictionary(reply, dictionary))
            std::fprintf(stderr, "the update list was not read\n");
    });
    std::printf("update list of %.1f MB, %zu files: fetched, unescaped and read in %.3f s\n", reply.size() / 1e6,
                dictionary.Files.size(), whole);

    const std::string escaped = EscapeXmlText(reply);
    const std::string entities = [] {
        std::string text;
        for (int i = 0; i < (16 << 20) / 4; ++i) text += "&lt;";
        return text;
    }();
    for (const auto& [name, text] : {std::pair{"the escaped list", &escaped}, std::pair{"16 MiB of &lt;", &entities}}) {
        std::string out;
        const double unescape = Seconds([&] { out = UnescapeXmlText(*text); });
        std::printf("%s (%.1f MB): unescaped in %.3f s, %.0f MB/s\n", name, text->size() / 1e6, unescape,
                    text->size() / 1e6 / unescape);
    }
    return 0;
}
