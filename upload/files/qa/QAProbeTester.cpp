#include "upload/files/qa/QAProbeTester.h"

#include "qaprobe/KFWrap.h"
#include "qaprobe/QATester.h"

namespace plenk {

namespace {

class QAProbeTester final : public QualityTester {
public:
    QAProbeTester(const std::string& mediaPath, QAListener* listener, const std::string& configPath,
                  const std::string& logPath)
        : m_tester(mediaPath.c_str(), listener, configPath.c_str(), logPath.c_str())
    {
    }

    bool checkMono() override { return m_tester.checkMono(); }
    bool checkAudioPhase() override { return m_tester.checkAudioPhase(); }
    QA_AudioLevels* checkAudioLevels() override { return m_tester.checkAudioLevels(); }
    void release(void** pointer) override { QATester::release(pointer); }
    QA_AudioLoudness checkITUR1770Loudness() override { return m_tester.checkITUR1770Loudness(); }
    QA_ChromaLevel checkChroma() override { return m_tester.checkChroma(); }
    std::pair<QA_FrameType, QA_FieldType> checkFieldDominance() override { return m_tester.checkFieldDominance(); }

private:
    QATester m_tester;
};

}  // namespace

QualityTesterFactory QAProbeTesterFactory()
{
    return [](const std::string& mediaPath, QAListener* listener, const std::string& configPath,
              const std::string& logPath) -> std::unique_ptr<QualityTester> {
        // The tests' answers on a file the library cannot read say nothing of the file.
        if (!KFWrap(mediaPath).isLoaded()) return nullptr;
        return std::make_unique<QAProbeTester>(mediaPath, listener, configPath, logPath);
    };
}

}  // namespace plenk
