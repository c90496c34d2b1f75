/*
 * Sets up a tester's logger, settings and switches, and lends them to the checks through
 * context(). Entry points run their work inside guarded, which turns an exception into a failure
 * result and a log line. The static functions at the end need no tester: they free blocks and
 * build texts for the caller.
 */
#include "qaprobe/QATester.h"

#include "qaprobe/CheckCourse.h"
#include "qaprobe/DiagnosticWindows.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/Logger.h"
#include "qaprobe/Settings.h"

#include <cstdlib>
#include <cstring>

namespace {

char* NewText(const std::string& text, size_t size)
{
    // The buffer starts zeroed and at most size - 1 characters are copied, so the text always ends
    // in a zero; a longer one is cut.
    char* result = new char[size]();
    std::strncpy(result, text.c_str(), size - 1);
    return result;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

QATester::QATester(const char* mediaPath, QAListener* listener, const char* settingsPath, const char* logPath)
    : m_mediaPath(mediaPath ? mediaPath : ""), m_listener(listener)
{
    const std::string settingsFile = settingsPath ? settingsPath : "";
    if (logPath && *logPath) {
        m_logger = std::make_unique<Logger>(logPath);
        // Until the settings are read, lines go to the file and not to the console.
        m_logger->SetOutput(true, false);
        log("\n\t\t--- QATester ---\n\t\t----------------");
        log(std::string("Log File:\t\t") + logPath);
        log("Loading Config:\t" + settingsFile);
    }
    // Settings gets the raw logger pointer, null without a log path, so the logger has to be made
    // first.
    m_settings = std::make_unique<Settings>(settingsFile.c_str(), m_logger.get());
    log("Testing File:\t" + m_mediaPath);
    log("Test Date:\t\t" + TimeStamp());

    auto setting = [this](const char* key, const char* defaultValue) {
        // atoi gives 0 for text that does not start with a number, which turns a switch off.
        return std::atoi(m_settings->GetValueOf(key, defaultValue).c_str());
    };
    m_slateSeconds = setting("QATesterSlateSeconds", "5");
    if (m_slateSeconds < 0) m_slateSeconds = 0;
    m_visual = setting("QATesterVisual", "0") > 0;
    const bool console = setting("QATesterConsoleOutput", "1") > 0;
    const bool file = setting("QATesterFileOutput", "1") > 0;
    if (m_logger) {
        log(std::string("Visualizations:\t") + OnOff(m_visual));
        log(std::string("Verbose console:\t") + OnOff(console));
        log(std::string("Verbose file:\t") + OnOff(file));
        // The configured outputs take effect last, so the opening lines above reach the file even
        // when file output is set to off.
        m_logger->SetOutput(file, console);
    }
}

QATester::~QATester()
{
    // Settings was given the logger's pointer, so it goes first. Left to the members' reverse
    // order of declaration, the logger would be destroyed before it.
    m_settings.reset();
    m_logger.reset();
}

qaprobe::CheckContext QATester::context() const
{
    return {m_mediaPath, m_listener, m_settings.get(), m_logger.get(), m_slateSeconds, m_visual, m_stop};
}

void QATester::log(const std::string& text) const
{
    if (m_logger) m_logger->Log(text);
}

void QATester::failed(const char* prefix, const char* what) const noexcept
{
    // Building the text can itself throw, and an exception leaving this noexcept function would
    // end the process.
    try {
        log(std::string(prefix) + ": Failed: " + what + ".");
        qaprobe::CloseDiagnosticWindows();
    } catch (...) {
        // Nothing more can be said.
    }
}

bool QATester::checkDropNoDrop() { return false; }

bool QATester::isValidFile()
{
    return guarded("QATester", false, [&] {
        KFWrap reader(m_mediaPath);
        if (!reader.isLoaded()) {
            log("QATester can't open the file '" + m_mediaPath + ".");
            return false;
        }
        reader.startBuffering();
        // Logs one text, passes the other to the listener if there is one, and returns false so
        // that a test can fail in a single return.
        auto fail = [this](const char* logText, const char* listenerText) {
            log(logText);
            if (m_listener) m_listener->StreamSetupException(listenerText);
            return false;
        };
        if (!reader.getAudioStream(0)) return fail("QATester: No audio stream.", "QATester: No Audio Stream.");
        if (qaprobe::StreamSetupOf(reader.getNumberOfAudioStreams()) == QA_StreamSetup::Unsupported)
            return fail("QATester: Unsupported stream layout, bailing out.", "QATester: Unsupported stream setup");
        KFVideoStream* video = reader.getVideoStream();
        if (!video) return fail("QATester: No video stream.", "QATester: No video stream.");
        // An unreadable pixel format has its own listener call, so this branch does not go through
        // fail.
        if (video->getPixelFormat() == "Other") {
            log("QATester: Detected unsupported pixel format.");
            if (m_listener) m_listener->PixelFormatException();
            return false;
        }
        return true;
    });
}

void QATester::release(void** pointer)
{
    if (!pointer) return;
    // free accepts null, and the pointer is cleared afterwards, so releasing the same variable
    // twice does no harm. The texts below come from new[] and must not be passed here.
    std::free(*pointer);
    *pointer = nullptr;
}

char* QATester::getFrameTypeText(QA_FrameType type)
{
    switch (type) {
        case QA_FrameType::Interlaced:
            return NewText("Interlaced", 20);
        case QA_FrameType::Progressive:
            return NewText("Progressive", 20);
        // Also catches numbers outside the enumeration that a caller has cast to it.
        default:
            return NewText("Unknown", 20);
    }
}

char* QATester::getFieldTypeText(QA_FieldType type)
{
    switch (type) {
        case QA_FieldType::Lower:
            return NewText("Lower", 10);
        case QA_FieldType::Upper:
            return NewText("Upper", 10);
        default:
            return NewText("Unknown", 10);
    }
}

char* QATester::getStreamSetupText(QA_StreamSetup setup) { return NewText(qaprobe::StreamSetupName(setup), 50); }
