#pragma once
#include <string>

namespace plenk {

// A log line that someone else can make come again and again (a local client
// that keeps sending what is refused): the first of a run is written, the
// others are only counted, and the run's end writes their count in one line.
// A flood of them fills no log, and the log still says how many there were.
class RepeatedLogLine final {
public:
    using Writer = int (*)(const std::string& message, const std::string& location);

    explicit RepeatedLogLine(Writer writer) : m_writer(writer) {}
    ~RepeatedLogLine() { EndRun(); }
    RepeatedLogLine(const RepeatedLogLine&) = delete;
    RepeatedLogLine& operator=(const RepeatedLogLine&) = delete;

    // Written when it starts a run, else counted.
    void Write(const std::string& message, const std::string& location);
    // The count of the run's lines after its first, when there were any;
    // the next line starts a run again.
    void EndRun();

private:
    Writer m_writer;
    bool m_inRun = false;
    long long m_more = 0;
    std::string m_first;
    std::string m_location;
};

}  // namespace plenk
