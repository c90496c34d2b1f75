// The private page that hands an address with the agent token to the browser.
#include "core/util/ForwardPage.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// The address stands in the refresh, the script and the link, each escaped
// for its place, so no character of it can end the attribute or the script.
TEST(ForwardPageTest, TheAddressIsEscapedForEachPlace)
{
    const std::string text = ForwardPageText("https://h:8443/p.aspx?a=1&b=\"x\"</script>'");
    EXPECT_NE(text.find("<meta http-equiv=\"refresh\" content=\"0;url=https://h:8443/p.aspx?a=1&amp;b=&quot;x&quot;"
                        "&lt;/script&gt;&#39;\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("window.location.replace(\"https://h:8443/p.aspx?a=1\\u0026b=\\u0022x\\u0022\\u003c/"
                        "script\\u003e\\u0027\");"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("</script>'"), std::string::npos);
}

// In the runtime folder (or the private fallback without one), readable by
// the user alone, gone after its lifetime.
TEST(ForwardPageTest, ThePageIsPrivateAndRemovedAfterItsLifetime)
{
    TempDir runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = saved ? saved : "";
    for (bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime);
        if (withRuntime)
            setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        const std::string folder =
            withRuntime ? runtime.path() + "/PLENKAPP" : "/tmp/PLENKAPP-" + std::to_string(getuid());
        const std::string page = WriteForwardPage("http://127.0.0.1:1/x?managerToken=T", std::chrono::milliseconds(300));
        ASSERT_EQ(page.rfind(folder + "/page-", 0), 0u) << page;
        EXPECT_EQ(ModeOf(folder), 0700u);
        EXPECT_EQ(ModeOf(page), 0600u);
        EXPECT_EQ(ReadFile(page), ForwardPageText("http://127.0.0.1:1/x?managerToken=T"));
        for (int i = 0; i < 500 && Exists(page); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Exists(page));
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
