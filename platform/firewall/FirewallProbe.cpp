#include "platform/firewall/FirewallProbe.h"

#include "platform/process/CommandOutput.h"

#include <regex>
#include <sstream>
#include <vector>

namespace plenk::platform::firewall {
namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HasWord(const std::string& line, const std::string& word)
{
    return std::regex_search(line, std::regex("(^|[^A-Za-z0-9_])" + word + "($|[^A-Za-z0-9_])"));
}

// The lines of the nftables chains hooked to incoming traffic.
std::vector<std::string> InputChainLines(const std::string& ruleset)
{
    std::vector<std::string> chain, input;
    bool inChain = false, isInput = false;
    for (const auto& line : Lines(ruleset)) {
        if (!inChain && HasWord(line, "chain") && line.find('{') != std::string::npos) {
            inChain = true;
            isInput = false;
            chain.clear();
            continue;
        }
        if (!inChain) continue;
        if (line.find('}') != std::string::npos && line.find('{') == std::string::npos &&
            line.find_first_not_of(" \t}") == std::string::npos) {
            if (isInput) input.insert(input.end(), chain.begin(), chain.end());
            inChain = false;
            continue;
        }
        if (line.find("hook input") != std::string::npos) isInput = true;
        chain.push_back(line);
    }
    return input;
}

bool IsTransferPortRule(const std::string& rule)
{
    static const std::regex port("udp dport (\\{[^}]*[ ,{]" + std::to_string(kTransferUdpPort) + "[ ,}][^}]*\\}|" +
                                 std::to_string(kTransferUdpPort) + "($|[^0-9-]))");
    return std::regex_search(rule, port) && HasWord(rule, "accept");
}

}  // namespace

FirewallProbe::FirewallProbe(std::chrono::milliseconds commandTimeout) : m_timeout(commandTimeout) {}

std::string FirewallProbe::UfwStatus() const
{
    CommandOutput out = RunCommandOutput({"ufw", "status"}, m_timeout);
    return out.ran && out.status == 0 ? out.text : std::string();
}

std::string FirewallProbe::NftRuleset() const
{
    CommandOutput out = RunCommandOutput({"nft", "list", "ruleset"}, m_timeout);
    return out.ran && out.status == 0 ? out.text : std::string();
}

bool FirewallProbe::CanReadRules() const
{
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"ufw", "status"}, std::vector<std::string>{"nft", "list", "ruleset"}}) {
        const CommandOutput out = RunCommandOutput(command, m_timeout);
        if (out.ran && out.status == 0) return true;
    }
    return false;
}

bool FirewallProbe::IsFirewallOn() const
{
    if (UfwStatus().find("Status: active") != std::string::npos) return true;
    for (const auto& line : InputChainLines(NftRuleset())) {
        if (line.find("policy drop") != std::string::npos || HasWord(line, "drop") || HasWord(line, "reject"))
            return true;
    }
    return false;
}

bool FirewallProbe::IsAppAuthorizedInFirewall(const std::string&) const { return true; }

bool FirewallProbe::IsFirewallPortOpen() const
{
    const std::string port = std::to_string(kTransferUdpPort);
    for (const auto& line : Lines(UfwStatus())) {
        // "33001/udp   ALLOW   Anywhere"; a plain "33001" rule covers both protocols.
        std::istringstream fields(line);
        std::string to, action;
        fields >> to >> action;
        if ((to == port + "/udp" || to == port) && action == "ALLOW") return true;
    }
    for (const auto& line : InputChainLines(NftRuleset())) {
        if (IsTransferPortRule(line)) return true;
    }
    return false;
}

bool FirewallProbe::AuthorizeAppInFirewall(const std::string&, const std::string&) const { return false; }

bool FirewallProbe::OpenFirewallPort() const { return false; }

}  // namespace plenk::platform::firewall
