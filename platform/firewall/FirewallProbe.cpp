/*
 * Answers questions about the system firewall by running ufw and nft and scanning the text they
 * print. The ufw answer is looked at first; the nftables ruleset is fetched only when ufw does not
 * settle the question. From that ruleset only chains with an input hook are kept, and their lines
 * are searched for blocking words or for an accepting rule on the transfer port. Nothing is
 * cached, so queries that need the rules run the commands again and two answers may reflect
 * different moments.
 */
#include "platform/firewall/FirewallProbe.h"

#include "platform/process/CommandOutput.h"

#include <cctype>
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

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// `word` stands in the line with no letter, digit or "_" either side. Plain
// scans throughout: a ruleset line (a large set of addresses) may be very long.
bool HasWord(const std::string& line, const std::string& word)
{
    for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        const size_t end = at + word.size();
        // Both neighbours must be non-word characters or the line's edge: "drop" is found in
        // "policy drop;" but not in "dropped".
        if ((at == 0 || !IsWordCharacter(line[at - 1])) && (end == line.size() || !IsWordCharacter(line[end])))
            return true;
    }
    return false;
}

// The lines of the nftables chains hooked to incoming traffic.
std::vector<std::string> InputChainLines(const std::string& ruleset)
{
    // Lines gather in chain until its closing brace, because whether it is an input chain is known
    // only once its hook line has been seen. Only then are they added to input.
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
        // Only a line made of blanks and closing braces ends a chain. A rule such as "udp dport {
        // 22, 33001 } accept" also holds a brace, but its other text keeps it inside.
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

// "udp dport 33001" or the port inside a set, "udp dport { 22, 33001 }".
bool NamesTransferPort(const std::string& rule, size_t ports)
{
    // The position passed in is where the text after "udp dport " begins, so a single port must
    // start exactly there.
    const std::string port = std::to_string(kTransferUdpPort);
    if (rule.compare(ports, port.size(), port) == 0) {
        const size_t end = ports + port.size();
        // A following digit means a longer number and a "-" means a range, so neither "330011" nor
        // "33001-33010" counts as this port.
        return end == rule.size() || (!std::isdigit(static_cast<unsigned char>(rule[end])) && rule[end] != '-');
    }
    if (ports >= rule.size() || rule[ports] != '{') return false;
    const size_t close = rule.find('}', ports);
    if (close == std::string::npos) return false;
    for (size_t at = rule.find(port, ports); at != std::string::npos && at < close; at = rule.find(port, at + 1)) {
        // Both neighbours exist: the match lies after the opening brace at ports and before the
        // closing one.
        const char before = rule[at - 1], after = rule[at + port.size()];
        // In "{ 22, 33001 }" the port has a space on both sides and matches; "133001" and
        // "33001-33010" inside a set do not.
        if ((before == ' ' || before == ',' || before == '{') && (after == ' ' || after == ',' || after == '}'))
            return true;
    }
    return false;
}

// Tries each "udp dport " in the line until one names the port, then also wants the word "accept":
// "udp dport 33001 drop" names the port but gives false.
bool IsTransferPortRule(const std::string& rule)
{
    const std::string dport = "udp dport ";
    bool named = false;
    for (size_t at = rule.find(dport); at != std::string::npos && !named; at = rule.find(dport, at + 1))
        named = NamesTransferPort(rule, at + dport.size());
    return named && HasWord(rule, "accept");
}

}  // namespace

FirewallProbe::FirewallProbe(std::chrono::milliseconds commandTimeout) : m_timeout(commandTimeout) {}

std::string FirewallProbe::UfwStatus() const
{
    CommandOutput out = RunCommandOutput({"ufw", "status"}, m_timeout);
    // A command that did not run or exited with an error gives empty text, which the scans cannot
    // tell from having no rules. CanReadRules exists to make that difference.
    return out.ran && out.status == 0 ? out.text : std::string();
}

std::string FirewallProbe::NftRuleset() const
{
    CommandOutput out = RunCommandOutput({"nft", "list", "ruleset"}, m_timeout);
    return out.ran && out.status == 0 ? out.text : std::string();
}

// One readable tool is enough; nft is run only when ufw gave no usable answer.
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
    // "Status: inactive" does not contain this text, so a plain search tells the two states apart.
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
        // The first two columns are compared whole, so "33001/tcp" or an action other than "ALLOW"
        // does not count.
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
