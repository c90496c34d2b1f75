#pragma once
#include "core/settings/SettingsFile.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace plenk::test {

// A home folder with the shipped settings file, and registry files of its own.
class SettingsTestHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("PLENK_HOME", m_dir.path().c_str(), 1);
        setenv("PLENK_MACHINE_REGISTRY", (m_dir / "machine-registry.ini").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "xdg").c_str(), 1);
        ASSERT_TRUE(EnsureHomeLayout(home()));
    }

    std::string home() const { return m_dir.path(); }
    std::string configPath() const { return home() + "/data/config/config.xml"; }

    // Rewrites the settings file from the defaults with one element's text replaced
    // (or removed, when `text` is null).
    void WriteConfigWith(const std::string& key, const char* text)
    {
        std::string xml = DefaultSettingsFileText();
        std::string open = "<" + key + ">", close = "</" + key + ">";
        auto begin = xml.find(open);
        auto end = xml.find(close, begin) + close.size();
        if (text)
            xml.replace(begin, end - begin, open + text + close);
        else
            xml.erase(begin, end - begin);
        WriteFile(configPath(), xml);
    }

    TempDir m_dir;
};

}  // namespace plenk::test
