/*
 * Stores the default values of named keys in one INI file per hive. Lookups keep no cache: each
 * works out the path, checks the file's owner and mode, and parses the text into a list of
 * sections, which is searched by exact name. An absent or refused file loads as no sections at
 * all. Writing changes that list in memory and then replaces the file with it in full.
 */
#include "platform/registry/Registry.h"

#include "platform/fs/AtomicFile.h"
#include "platform/process/UserHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plenk::platform {
namespace {

std::string Trim(const std::string& s)
{
    // Carriage returns count as blanks, so files with CRLF line ends parse the same.
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

std::vector<Section> ParseIni(const std::string& text)
{
    std::vector<Section> sections;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // A lone "[" cannot pass both tests, so a passing line has at least two characters and
        // size() - 2 cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // The first "=" splits, so "@=a=b" has the value "a=b". Entries ahead of the first section
        // belong to no key and are skipped.
        auto eq = line.find('=');
        if (eq == std::string::npos || sections.empty()) continue;
        sections.back().entries.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return sections;
}

constexpr std::size_t kMaxRegistryFileBytes = 1024 * 1024;

std::vector<Section> LoadHive(RegistryHive hive)
{
    std::string text;
    const std::string path = RegistryFile(hive);
    if (path.empty() || !RegistryFileDistrust(hive).empty()) return {};
    if (!ReadRegularFile(path, kMaxRegistryFileBytes, text)) return {};
    return ParseIni(text);
}

// The pointer refers into `sections`, so the caller must keep that vector alive while using it.
const Section* FindSection(const std::vector<Section>& sections, const std::string& key)
{
    for (const auto& s : sections)
        if (s.name == key) return &s;
    return nullptr;
}

}  // namespace

std::string RegistryFile(RegistryHive hive)
{
    if (hive == RegistryHive::Machine) {
        const char* overridePath = std::getenv("PLENK_MACHINE_REGISTRY");
        return overridePath && *overridePath ? overridePath : "/etc/PLENKAPP/registry.ini";
    }
    std::string base;
    // A variable set to nothing counts as unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (std::string home = UserHomeFolder(); !home.empty())
        base = home + "/.config";
    else
        return {};
    return base + "/PLENKAPP/registry.ini";
}

std::string RegistryFileDistrust(RegistryHive hive)
{
    const std::string path = RegistryFile(hive);
    struct stat st {};
    // stat follows links, so the owner and mode judged are those of the file they lead to.
    if (path.empty() || stat(path.c_str(), &st) != 0) return {};
    if (st.st_uid != getuid() && st.st_uid != 0) return path + " belongs to user " + std::to_string(st.st_uid);
    // Mode 0664 has the group's write bit 0020 set and is refused; 0644 has neither bit.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " is writable by group or others (mode " + mode + ")";
    }
    return {};
}

bool RegistryKeyExists(RegistryHive hive, const std::string& key)
{
    return FindSection(LoadHive(hive), key) != nullptr;
}

std::optional<std::string> ReadRegistryDefaultValue(RegistryHive hive, const std::string& key)
{
    auto sections = LoadHive(hive);
    const Section* section = FindSection(sections, key);
    if (!section) return std::nullopt;
    for (const auto& [name, value] : section->entries)
        if (name == "@") return value;
    return std::nullopt;
}

bool WriteRegistryDefaultValue(RegistryHive hive, const std::string& key, const std::string& value)
{
    auto sections = LoadHive(hive);
    Section* section = nullptr;
    for (auto& s : sections)
        if (s.name == key) section = &s;
    if (!section) {
        sections.push_back({key, {}});
        // Taken after push_back, which may move the sections and leave earlier pointers dangling.
        section = &sections.back();
    }
    bool set = false;
    for (auto& entry : section->entries)
        if (entry.first == "@") {
            entry.second = value;
            set = true;
        }
    if (!set) section->entries.emplace_back("@", value);

    std::ostringstream out;
    for (const auto& s : sections) {
        out << '[' << s.name << "]\n";
        for (const auto& [name, v] : s.entries) out << name << '=' << v << '\n';
        out << '\n';
    }
    std::string path = RegistryFile(hive);
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Never leave the file writable by others, whatever it was before.
    struct stat old {};
    // The mask clears the write bits of group and others but keeps a tighter mode: 0664 becomes
    // 0644, 0600 stays 0600.
    const mode_t mode = stat(path.c_str(), &old) == 0 ? old.st_mode & 0755 : 0644;
    return WriteFileAtomically(path, out.str(), nullptr, mode);
}

}  // namespace plenk::platform
