/*
 * Runs watermark jobs for tests as blocking calls, although the library reports through a
 * callback. Embed and Detect clear the record, set the payload and codec mode, start the run, then
 * sleep until Sink has stored a message other than progress. The mutex guards the message list and
 * the end flag, which Sink shares with the waiting test. The free functions make and inspect audio
 * through shell commands.
 */
#include "tests/watermark/QelDll/JobProbe.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace plenk::test {

JobProbe::JobProbe()
{
    m_handle = fnQel_RegisterMessageSink(&JobProbe::Sink, this);
    fnQel_SetWindowsHandle(m_handle);
}

JobProbe::~JobProbe() { fnQel_UnInit(); }

void JobProbe::Sink(void* context, std::uint32_t message, std::uint32_t wParam, std::int32_t)
{
    auto* self = static_cast<JobProbe*>(context);
    const JobMessage m{message, wParam};
    // Called before the lock is taken, so the callback may itself call Messages() or End() without
    // deadlock. It is read unlocked: set it only while no job runs.
    if (self->onMessage) self->onMessage(m);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_messages.push_back(m);
    if (message != WM_WATERMARK_PROGRESS) self->m_ended = true;
    self->m_changed.notify_all();
}

bool JobProbe::WaitForEnd()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before sleeping, so an end that arrived before this call is not
    // missed.
    return m_changed.wait_for(lock, std::chrono::minutes(10), [this] { return m_ended; });
}

std::vector<JobMessage> JobProbe::Messages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

JobMessage JobProbe::End()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const JobMessage& m : m_messages)
        if (m.message != WM_WATERMARK_PROGRESS) return m;
    return {0, 0};
}

void JobProbe::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
    m_ended = false;
}

JobMessage JobProbe::Embed(const std::string& in, const std::string& out, int kind, int rate, int channels,
                           const char* payload)
{
    // Must precede the run: an end flag left from the last job would make WaitForEnd return at
    // once.
    Reset();
    const char* text = payload ? payload : kPayload;
    EXPECT_EQ(fnQel_SetEncodedInformation(text, static_cast<int16_t>(std::strlen(text))), 1);
    fnQel_InitFileCodec(1);
    EXPECT_EQ(fnQel_RunFileEncode(in.c_str(), out.c_str(), kind, rate, channels), 1);
    EXPECT_TRUE(WaitForEnd());
    return End();
}

std::string JobProbe::Detect(const std::string& in, int kind, int rate, int channels, JobMessage* end)
{
    Reset();
    char buffer[QEL_TEXT_LIMIT] = "";
    EXPECT_EQ(fnQel_SetEncodedInformation(buffer, 32), 1);
    fnQel_InitFileCodec(0);
    EXPECT_EQ(fnQel_RunFileDecode(in.c_str(), kind, rate, channels), 1);
    EXPECT_TRUE(WaitForEnd());
    if (end) *end = End();
    fnQel_GetEncodedInformation(buffer);
    return buffer;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

void Sox(const std::string& arguments)
{
    int status = -1;
    const std::string out = RunCommand("sox -R " + arguments + " 2>&1", &status);
    // ASSERT leaves only this function; MakeNoiseWav still returns its path after a failure.
    ASSERT_EQ(status, 0) << "sox " << arguments << ": " << out;
}

std::string MakeNoiseWav(const TempDir& dir, const std::string& name, double seconds, const std::string& format)
{
    const std::string path = dir / name;
    Sox("-n " + format + " " + Quote(path) + " synth " + std::to_string(seconds) + " pinknoise vol 0.3");
    return path;
}

std::string SoxInfo(const std::string& path)
{
    std::string out;
    for (const char* option : {"-r", "-c", "-b", "-s"}) {
        std::string value = RunCommand(std::string("soxi ") + option + " " + Quote(path) + " 2>&1");
        while (!value.empty() && value.back() == '\n') value.pop_back();
        // One second of the default noise gives "44100 2 16 44100 ", with the trailing space.
        out += value + " ";
    }
    return out;
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    // True for a directory too.
    return stat(path.c_str(), &info) == 0;
}

}  // namespace plenk::test
