/*
 * Runs the firewall probe against shell scripts that stand in for ufw and nft, so its answers can
 * be checked without touching the machine's own rules. The fixture points PATH at a temporary
 * folder, Fake places or removes a tool there, and Calls hands back the command lines the scripts
 * recorded. The first test walks a table of rulesets through the probe and SetUpFirewall; the
 * others check which commands are run, the time limit, and which permission values call for a
 * set-up.
 */
#include "platform/firewall/FirewallSetup.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

using namespace plenk::platform::firewall;
using plenk::test::ReadFile;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

// Fake ufw and nft on PATH: each records its arguments and prints a canned
// ruleset, so the test sees every command the probe runs.
class FirewallProbeTest : public ::testing::Test {
protected:
    // PATH is replaced, not extended, so a real ufw or nft cannot be found. That is also why the
    // scripts call cat and sleep by absolute path.
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // getenv gives null for an unset variable, which a std::string cannot be built from. The
        // text is copied because the setenv below may invalidate the pointer.
        savedPath = path ? path : "";
        setenv("PATH", bin.path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    // An empty `output` makes the tool absent. `extra` runs after the call is recorded and before
    // the output, so "exit 1" leaves a recorded call, no text and a failing status.
    void Fake(const std::string& name, const std::optional<std::string>& output, const std::string& extra = {})
    {
        std::string script = bin / name;
        // Clears the script of an earlier case, so that a missing tool is really missing.
        std::filesystem::remove(script);
        if (!output) return;
        // The ruleset goes through a side file, so its quotes, tabs and newlines need no shell
        // escaping.
        WriteFile(bin / (name + ".out"), *output);
        WriteFile(script, "#!/bin/sh\necho \"" + name + " $*\" >> '" + (bin / "calls") + "'\n" + extra + "/bin/cat '" +
                              (bin / (name + ".out")) + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms(0755));
    }

    // Reading also empties the record, so each result covers just the commands run since the
    // previous call.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        std::istringstream in(std::filesystem::exists(bin / "calls") ? ReadFile(bin / "calls") : "");
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        std::filesystem::remove(bin / "calls");
        return calls;
    }

    TempDir bin;
    std::string savedPath;
};

const char* const kUfwOpen =
    "Status: active\n\nTo                         Action      From\n--                         ------      ----\n"
    "22/tcp                     ALLOW       Anywhere\n33001/udp                  ALLOW       Anywhere\n";
const char* const kUfwClosed =
    "Status: active\n\nTo                         Action      From\n--                         ------      ----\n"
    "22/tcp                     ALLOW       Anywhere\n33001/udp                  DENY        Anywhere\n";

// The output chain accepts by policy whatever the arguments are. A rule given as `outputRule`
// therefore tests that the probe tells the two chains apart.
std::string Nft(const std::string& inputPolicy, const std::string& inputRule, const std::string& outputRule = {})
{
    return "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority filter; policy " + inputPolicy +
           ";\n\t\t" + inputRule +
           "\n\t}\n\tchain output {\n\t\ttype filter hook output priority filter; policy accept;\n\t\t" + outputRule +
           "\n\t}\n}\n";
}

// "1000, 1001, ... " : a set as large as an administrator's block list.
std::string ManyPorts(int count)
{
    std::string ports;
    // The modulo keeps the numbers between 1000 and 30999, so 33001 is in the set only if the
    // caller appends it. A count of 20000 gives 131,000 characters, more than the 64 KiB a Linux
    // pipe holds by default.
    for (int n = 0; n < count; ++n) ports += std::to_string(1000 + n % 30000) + ", ";
    return ports;
}

}  // namespace

TEST_F(FirewallProbeTest, LooksOnlyAndNeverChangesRules)
{
    using R = FirewallSetupResult;
    struct Case {
        const char* name;
        std::optional<std::string> ufw, nft;
        bool on, open;
        R setup;
        std::string ufwExtra = {};
    };
    // Neighbouring rows differ in one point. With policy accept, a plain accept rule counts as off
    // while a reject rule counts as on; 330010 begins with the digits of 33001 and must not match;
    // an inactive ufw leaves the answer to nft.
    const std::vector<Case> cases = {
        // Rules that cannot be read are "not known", never "off".
        {"no firewall tools", std::nullopt, std::nullopt, false, false, R::NotKnown},
        {"ufw refusing a user", "ERROR: You need to be root to run this script\n", std::nullopt, false, false,
         R::NotKnown, "exit 1\n"},
        {"ufw inactive", "Status: inactive\n", std::nullopt, false, false, R::Off},
        {"ufw with the port", kUfwOpen, std::nullopt, true, true, R::Ready},
        {"ufw denying the port", kUfwClosed, std::nullopt, true, false, R::NotManaged},
        {"nft accepting the port", std::nullopt, Nft("drop", "udp dport 33001 accept"), true, true, R::Ready},
        {"nft accepting it in a set", "Status: inactive\n", Nft("drop", "udp dport { 22, 33001 } accept"), true, true,
         R::Ready},
        {"nft letting everything in", std::nullopt, Nft("accept", "tcp dport 22 accept"), false, false, R::Off},
        {"nft rejecting other traffic", std::nullopt, Nft("accept", "tcp dport 23 reject"), true, false, R::NotManaged},
        {"nft accepting it in a long set", std::nullopt,
         Nft("drop", "udp dport { " + ManyPorts(20000) + "33001 } accept"), true, true, R::Ready},
        {"nft with another port", std::nullopt, Nft("drop", "udp dport 330010 accept"), true, false, R::NotManaged},
        {"nft opening it outbound only", std::nullopt, Nft("drop", "tcp dport 22 accept", "udp dport 33001 accept"),
         true, false, R::NotManaged},
    };
    // One probe serves all rows, so an answer remembered from one ruleset would fail the next.
    FirewallProbe probe;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake("ufw", c.ufw, c.ufwExtra);
        Fake("nft", c.nft);
        EXPECT_EQ(probe.IsFirewallOn(), c.on);
        EXPECT_EQ(probe.IsFirewallPortOpen(), c.open);
        EXPECT_TRUE(probe.IsAppAuthorizedInFirewall("/opt/PLENKAPP/PLENKAPP"));
        std::vector<std::string> hints;
        EXPECT_EQ(SetUpFirewall(probe, [&](const std::string& line) { hints.push_back(line); }), c.setup);
        // A hint is due only when the user has something to do or check; Ready and Off stay
        // silent. The assertion also guards the hints[0] reads below.
        ASSERT_EQ(hints.size(), c.setup == R::NotManaged || c.setup == R::NotKnown ? 1u : 0u);
        if (!hints.empty()) {
            EXPECT_NE(hints[0].find("UDP port 33001"), std::string::npos);
        }
        if (c.setup == R::NotKnown) {
            EXPECT_NE(hints[0].find("not known"), std::string::npos);
        }

        // The changing functions change nothing and run nothing.
        Calls();
        // The record was emptied just before, so anything found in it afterwards comes from these
        // two calls.
        EXPECT_FALSE(probe.AuthorizeAppInFirewall("/opt/PLENKAPP/ascp", "ascp"));
        EXPECT_FALSE(probe.OpenFirewallPort());
        EXPECT_TRUE(Calls().empty());
    }
}

// The fakes answer whatever arguments they get, so a command that changes rules would succeed
// unnoticed; only the record shows it.
TEST_F(FirewallProbeTest, EveryCommandRunIsReadOnly)
{
    Fake("ufw", kUfwClosed);
    Fake("nft", Nft("drop", "tcp dport 22 accept"));
    FirewallProbe probe;
    // A closed port leads to the NotManaged result, which has a hint to give, so this also covers
    // a caller without a callback.
    SetUpFirewall(probe, nullptr);
    probe.IsFirewallOn();
    probe.IsFirewallPortOpen();
    auto calls = Calls();
    // With an empty record the loop below would pass without checking anything.
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) EXPECT_TRUE(call == "ufw status" || call == "nft list ruleset") << call;
}

TEST_F(FirewallProbeTest, HangingToolIsGivenUp)
{
    // The sleep is a child of the script's shell and inherits its output, so ending the shell
    // alone would not close that output.
    Fake("ufw", "Status: active\n", "/bin/sleep 30\n");
    FirewallProbe probe(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.IsFirewallOn());
    // Three seconds leaves a slow machine ample room over the 300 ms limit, yet is far below the
    // 30 second sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// The rows fit one rule: the first value together with the second or third, or the fourth alone.
TEST(FirewallSetUpTest, PermissionsThatCallForIt)
{
    EXPECT_TRUE(NeedsFirewallSetUp(1, 1, 0, 0));
    EXPECT_TRUE(NeedsFirewallSetUp(1, 0, 1, 0));
    EXPECT_TRUE(NeedsFirewallSetUp(0, 0, 0, 1));
    EXPECT_FALSE(NeedsFirewallSetUp(1, 0, 0, 0));
    EXPECT_FALSE(NeedsFirewallSetUp(0, 1, 1, 0));
}
