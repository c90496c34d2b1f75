#pragma once
#include "tests/support/ServiceFixture.h"
#include "tests/support/TempDir.h"

#include <string>

namespace plenk::test {

// A home folder with data/tmp, the local service, and audio made at test
// time: a 25 s WAV marked by qel-wm with kEngineMark, an MP3 encoded from
// it, an unmarked WAV and a WAV cut short in its data.
class ScannerTest : public ServiceTest {
protected:
    // 32 digits ending in three "0": the service is asked for the first 29.
    static constexpr const char* kEngineMark = "12345678901234567890123456789000";
    static constexpr const char* kServiceMark = "12345678901234567890123456789";
    // What the session holds as the contact information.
    static constexpr const char* kContactXml =
        "<Contact><ContactListID>7</ContactListID><Name>A&amp;B \"x\" #1</Name></Contact>";

    void SetUp() override;
    std::string Tmp() const { return m_home / "data/tmp"; }

    TempDir m_home;
    TempDir m_media;
    std::string m_marked, m_markedMp3, m_unmarked, m_truncated;
};

}  // namespace plenk::test
