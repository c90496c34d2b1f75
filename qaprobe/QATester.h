#pragma once
// The library's public face: one tester per media file.
#include "qaprobe/Export.h"
#include "qaprobe/QAListener.h"
#include "qaprobe/QARecords.h"

#include <memory>
#include <string>

class Logger;
class Settings;

namespace qaprobe {
struct CheckContext;
}

class QAPROBE_API QATester {
public:
    // The listener (may be null) must outlive the tester; a null or empty
    // log path gives a tester that writes no log lines.
    QATester(const char* mediaPath, QAListener* listener, const char* settingsPath, const char* logPath);
    ~QATester();
    QATester(const QATester&) = delete;
    QATester& operator=(const QATester&) = delete;

    // Null on failure. The caller hands `levels`, then the record, to release.
    QA_AudioLevels* checkAudioLevels();
    // No check is made: always false.
    bool checkDropNoDrop();
    bool isValidFile();

    // Frees a block the library handed out (malloc) and sets the pointer to null.
    static void release(void** pointer);
    // New texts (array new), freed by the caller with delete[].
    static char* getFrameTypeText(QA_FrameType type);
    static char* getFieldTypeText(QA_FieldType type);
    static char* getStreamSetupText(QA_StreamSetup setup);

private:
    qaprobe::CheckContext context() const;
    void log(const std::string& text) const;

    bool m_visual = false;
    std::string m_mediaPath;
    QAListener* m_listener;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Logger> m_logger;
    int m_slateSeconds = 0;
};
