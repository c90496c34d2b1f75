/*
 * Supplies what the processing tests share: an observer that records what it is told, helpers that
 * make small media files, and a fixture with folders, settings and a local service. Delivery puts
 * a copy of a file into the temporary folder and returns an item that describes it as already
 * downloaded. Process then runs the processing on that item, and the observer and FilesBelow show
 * what came of it. The helpers call command-line tools such as sox, lame, ffmpeg, openssl and
 * xmllint, which have to be installed.
 */
#include "tests/download/processing/ProcessingFixture.h"

#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "platform/fs/BackgroundRemoval.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/HangGuard.h"
#include "tests/support/SpecialFiles.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::test {

// The first argument is dropped here and in the progress calls, so the records of several rows
// would run together in one list.
void RecordingObserver::OnItemState(int, int state) { Record(m_states, state); }
void RecordingObserver::SetProgressText(int, const std::string& text) { Record(m_texts, text); }
void RecordingObserver::SetProgressPos(int, int value) { Record(m_bars, value); }
void RecordingObserver::ShowDownloadCompleteBalloon(const std::string& text) { Record(m_balloons, text); }
void RecordingObserver::ShowWarningBalloon(const std::string& text) { Record(m_warnings, text); }

std::vector<int> RecordingObserver::states() const { return Snapshot(m_states); }
std::vector<std::string> RecordingObserver::texts() const { return Snapshot(m_texts); }
std::vector<int> RecordingObserver::bars() const { return Snapshot(m_bars); }
std::vector<std::string> RecordingObserver::balloons() const { return Snapshot(m_balloons); }
std::vector<std::string> RecordingObserver::warnings() const { return Snapshot(m_warnings); }

void RecordingObserver::clear()
{
    // One lock covers all five lists, so that they are emptied as one step for other users of the
    // same mutex.
    std::lock_guard lock(m_mutex);
    m_states.clear();
    m_texts.clear();
    m_bars.clear();
    m_balloons.clear();
    m_warnings.clear();
}

namespace {

void Run(const std::string& command)
{
    // Starts at -1 so that a command whose status is never set counts as failed. The failure is
    // noted without stopping the test. Callers put paths in single quotes, so blanks are fine but
    // a path must not contain a single quote.
    int status = -1;
    RunCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command;
}

}  // namespace

std::string MakeWav(const std::string& path, double seconds)
{
    // Stereo with 16 bits at 44100 Hz makes 176400 bytes of samples per second, so the length sets
    // the file size directly.
    Run("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) + " sine 440");
    return path;
}

std::string MakeMp3(const std::string& path, double seconds)
{
    // The tone is made as a WAV beside the target and removed once lame has read it, so that it
    // does not turn up in file lists.
    std::string wav = path + ".source.wav";
    MakeWav(wav, seconds);
    Run("lame --quiet -b 128 '" + wav + "' '" + path + "'");
    std::filesystem::remove(wav);
    return path;
}

std::string MakeJpeg(const std::string& path)
{
    // No output format is given, so ffmpeg takes it from the extension of `path`.
    Run("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 '" + path + "'");
    return path;
}

std::string MakeVideo(const std::string& path, double seconds, const std::string& pattern)
{
    // `pattern` is the name of an ffmpeg test source, and the size and rate are appended to it. At
    // 25 frames a second, 2 seconds give 50 frames. The container is forced to mov whatever the
    // extension says.
    Run("ffmpeg -loglevel error -y -f lavfi -i " + pattern + "=size=160x120:rate=25 -t " + std::to_string(seconds) +
        " -c:v mpeg4 -f mov '" + path + "'");
    return path;
}

std::string MakeMpegAudio(const std::string& path, double seconds)
{
    Run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + " -c:a mp2 '" +
        path + "'");
    return path;
}

std::string Encrypt(const std::string& plainPath, const std::string& outPath, const std::string& passPhrase)
{
    std::string phrase = outPath + ".phrase";
    // The pass phrase goes through a file, so its characters never meet the shell's quoting.
    WriteFile(phrase, passPhrase);
    // With -r the hex digest comes first in the output. Its first 32 digits are 16 bytes, the key
    // length of AES-128.
    std::string key = RunCommand("openssl dgst -sha256 -r '" + phrase + "'").substr(0, 32);
    std::filesystem::remove(phrase);
    const std::string ivHex = "0f0e0d0c0b0a09080706050403020100";
    // The same 16 bytes as ivHex, written in octal for printf. They have to go in first with ">",
    // as the cipher text is appended after them. CBC padding fills up to the next full block, so
    // 100 plain bytes become 112 and the file holds 128.
    Run("printf '" + std::string("\\017\\016\\015\\014\\013\\012\\011\\010\\007\\006\\005\\004\\003\\002\\001\\000") +
        "' > '" + outPath + "'");
    Run("openssl enc -aes-128-cbc -K " + key + " -iv " + ivHex + " -in '" + plainPath + "' >> '" + outPath + "'");
    return outPath;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    int status = -1;
    RunCommand("cmp -s '" + a + "' '" + b + "'", &status);
    // cmp gives 1 for a difference and 2 for a file it cannot read, so a missing file counts as
    // not the same.
    return status == 0;
}

std::string XPathText(const std::string& file, const std::string& expression)
{
    // The expression stands in single quotes and must use double quotes inside. Errors are
    // discarded, so a missing file, broken XML and an expression without a match all give an empty
    // text.
    std::string out = RunCommand("xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::vector<std::string> FilesBelow(const std::string& folder)
{
    // Files handed to the background removal are on their way out: what is
    // left is what stays once they are gone.
    platform::WaitForBackgroundRemovals();
    std::vector<std::string> files;
    // With the error code a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Directory order is not fixed, so the paths are sorted to let tests compare whole lists.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<NoRegularFile> MakeNoRegularFiles(const TempDir& dir)
{
    const std::map<std::string, std::string> words = {
        {"FIFO", "a FIFO"}, {"folder", "a folder"}, {"link to /dev/zero", "a device"}, {"socket", "a socket"}};
    std::vector<NoRegularFile> made;
    // `at` throws for a kind that has no words above, so a kind added to MakeSpecialFiles needs an
    // entry in the map too.
    for (const SpecialFile& special : MakeSpecialFiles(dir, "made"))
        made.push_back({special.kind, words.at(special.kind), special.path});
    const std::string dangling = dir / "nowhere.made";
    EXPECT_EQ(symlink((dir / "gone/never-made").c_str(), dangling.c_str()), 0);
    made.push_back({"link to nowhere", "a link to nowhere", dangling});
    return made;
}

mode_t EntryType(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link is reported as a link whatever it points to. 0 means
    // there is no entry.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

bool ReturnsWithoutAWriter(const std::function<void()>& call, const std::string& fifo)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::milliseconds(kHangGuardMs)) == std::future_status::ready) return true;
    // The call is still stuck, most likely on the FIFO. Opening the write end releases a reader
    // that waits in open, and closing it gives that reader the end of the file. O_NONBLOCK keeps
    // this open from hanging as well when no reader is there.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    // The thread has to end before the return, as `call` may refer to the caller's variables.
    done.wait();
    return false;
}

void UseOneWavCopyRule(AgentSettings& settings, const std::string& folder)
{
    // The count and the rule's own active flag are set together. The other rules are left as they
    // are.
    settings.copymove_active_rule_count = 1;
    settings.copymove_rule_1_active = 1;
    settings.copymove_rule_1_type = kRuleAudio;
    settings.copymove_rule_1_format = kRuleWav;
    settings.copymove_rule_1_action = kRuleCopy;
    settings.copymove_rule_1_path = folder;
    std::filesystem::create_directories(folder);
}

void ProcessingTest::SetUp()
{
    std::filesystem::create_directories(Tmp());
    std::filesystem::create_directories(Audio());
    std::filesystem::create_directories(Video());
    ConnectToLocalService(service);

    settings.home_folder = home.path();
    settings.agent_token = kAgentToken;
    settings.contact_info_xml = "<ContactSchema><AgentToken>x</AgentToken></ContactSchema>";
    settings.audio_download_folder = Audio();
    settings.video_download_folder = Video();
    settings.decrypt_pass_phrase = kPassPhrase;
    settings.show_ballon_alerts = 1;
    settings.download_buffer_size = 3;
    options.mediaLibraryFolder = home / "library";
}

void ProcessingTest::TearDown()
{
    // Checked after every test of this fixture, so a log line that shows the agent token fails
    // whichever test caused it.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(kAgentToken), std::string::npos) << "token in the clear: " << line;
    // These settings live outside the fixture and would otherwise still be in force for the next
    // test.
    SetConnectionSettings({});
}

DownloadItem ProcessingTest::Delivery(const std::string& source, const std::string& serverName,
                                      const std::string& extension)
{
    DownloadItem item;
    item.parsed = 1;
    item.has_release = 1;
    item.kind = kAudioItem;
    item.state = 2;
    item.ReleaseID = 77;
    item.MediaID = 22;
    item.MediaValueID = 11;
    item.MetaTypeID = 1;
    item.DownloadFormatID = 1;
    item.Title = "Song Title";
    item.Artist = "The Artist";
    item.Album = "The Album";
    item.Genre = "Pop";
    item.TrackNumber = "07";
    item.DiscNumber = "1";
    item.Length = "0:40";
    item.Composer = "A Composer";
    item.SongWriter = "A Writer";
    item.CopyrightOwner = "Owner Ltd";
    item.CopyrightDate = "2024";
    item.ISRC = "GBXXX2400001";
    item.ManagerDownloadHost = service.host();
    item.ManagerDownloadPort = std::to_string(service.downloadPort());
    item.extension = extension;
    item.display_name = "The Artist - Song Title";
    item.file_name = item.display_name + extension;
    item.destination_folder = Audio() + "/";
    item.destination_path = item.destination_folder + item.file_name;
    // The GUID keeps two deliveries with the same server name apart.
    item.temporary_path = Tmp() + "/" + serverName + "_" + CreateGuidText();
    std::filesystem::copy_file(source, item.temporary_path);
    // The checksum is taken from the copy. A test that changes the temporary file afterwards has
    // to set CRCCheck again if the two are to match.
    std::string digest = Md5sum(item.temporary_path);
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);  // the service's letter case
    item.CRCCheck = digest;
    return item;
}

DownloadItem ProcessingTest::VideoDelivery(const std::string& source, const std::string& serverName,
                                           const std::string& fileName, int format)
{
    auto dot = fileName.rfind('.');
    // The extension runs from the last dot, so "clip.v2.mp4" gives ".mp4". A name without a dot
    // makes substr throw. The fields set below replace the audio values, while the temporary file
    // and its checksum stay valid.
    DownloadItem item = Delivery(source, serverName, fileName.substr(dot));
    item.kind = kVideoItem;
    item.MetaTypeID = 1642;
    item.Format = format;
    item.file_name = fileName;
    item.destination_folder = Video() + "/";
    item.destination_path = item.destination_folder + fileName;
    return item;
}

void ProcessingTest::Process(DownloadItem& item, int row)
{
    // A new processor for each call, so repeated calls share just the fixture's settings,
    // observer, engine, rules and options. The item is passed by reference, which lets a test look
    // at it afterwards.
    DeliveryProcessor processor(settings, observer, engine, rules, options);
    processor.Run(item, row);
}

std::string ProcessingTest::WatermarkFor(int mediaValueId)
{
    // The MD5 of a text such as "plenk-watermark-11", as 32 upper-case hex digits. cut drops the
    // file name column of md5sum and the last tr the line break, so the result can be compared as
    // it is.
    return RunCommand("printf 'plenk-watermark-" + std::to_string(mediaValueId) +
                      "' | md5sum | cut -c1-32 | tr a-f A-F | tr -d '\\n'");
}

}  // namespace plenk::test
