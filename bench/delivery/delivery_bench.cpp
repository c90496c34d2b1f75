// Whole deliveries, as the download window runs them (the CDN route from a
// real nginx, then the processing worker), against the plain tools doing
// the comparable work on the same file from the same nginx:
//   - an encrypted video (transfer and MD5, decryption, placement) against `curl -o`;
//   - a WAV of some minutes (transfer and MD5, watermark through libQelDll,
//     cart chunk, placement) against `curl -o` followed by a
//     `sox ... sinc 1000-2500` pass over the file.
// One run of each side; prints the time ratios (ours over theirs) and this
// process's peak memory after the video.
//
//   build/bin/delivery_bench [video MiB, default 2048] [WAV seconds, default 600]
#include "bench/common/SideBySide.h"
#include "core/settings/ConnectionSettings.h"
#include "core/transfer/CancelToken.h"
#include "core/util/Utility.h"
#include "download/processing/CopyMoveRuleSet.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/ProcessDownloadsThread.h"
#include "download/processing/QelDllEmbedder.h"
#include "download/transfer/CdnDownload.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::PeakRssMiB;
using plenk::bench::Seconds;

namespace {

const std::string kPassPhrase = "bench pass phrase";

class QuietObserver final : public ProcessingObserver {
public:
    void OnItemState(int, int) override {}
    void SetProgressText(int, const std::string&) override {}
    void SetProgressPos(int, int) override {}
    void StartProcessingAnimation() override {}
    void StopProcessingAnimation() override {}
    void ShowDownloadCompleteBalloon(const std::string&) override {}
};

std::string UpperMd5(const std::string& path)
{
    std::string digest = Md5sum(path);
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    return digest;
}

// The service's encryption: a 16-byte IV, then AES-128-CBC keyed by the first
// half of SHA-256 of the pass phrase.
void Encrypt(const std::string& plain, const std::string& out)
{
    RunCommand("key=$(printf '%s' '" + kPassPhrase +
               "' | openssl dgst -sha256 -r | cut -c1-32) && openssl rand 16 > '" + out + "' && iv=$(od -An -tx1 '" +
               out + "' | tr -d ' \\n') && openssl enc -aes-128-cbc -K $key -iv $iv -in '" + plain + "' >> '" + out +
               "'");
}

struct Bench {
    TempDir files, conf, home;
    LocalService service{files.path()};
    int port = FreeLoopbackPort();
    std::unique_ptr<ServerProcess> nginx = StartNginx(conf.path(), port, "  root " + files.path() + ";\n");
    AgentSettings settings = PrepareDownloadHome(home.path(), service);
    QuietObserver observer;
    QelDllEmbedder engine;
    UserCopyMoveRules rules;
    ProcessingOptions options;
    double lastTransferSeconds = 0, lastProcessingSeconds = 0;

    Bench()
    {
        settings.decrypt_pass_phrase = kPassPhrase;
        settings.add_audio_cartChunk = 1;
        options.mediaLibraryFolder = home / "library";
    }

    // Transfer over the CDN route and processing; true when the file was placed.
    bool Deliver(const std::string& served, const std::string& digest, int kind, int metaTypeId,
                 const std::string& fileName)
    {
        TransferSession session = TakeTransferSession(settings, GetConnectionSettings());
        session.cdnHost = "127.0.0.1:" + std::to_string(port);
        DownloadItem item;
        item.parsed = 1;
        item.kind = kind;
        item.MetaTypeID = metaTypeId;
        item.MediaValueID = 4711;
        item.MediaID = 4712;
        item.DownloadFormatID = 1;
        item.Format = 0;
        item.Title = "Bench";
        item.Artist = "Bench Artist";
        item.FileSize = static_cast<double>(std::filesystem::file_size(files / served));
        item.CRCCheck = digest;
        item.server_file_name = served;
        item.extension = std::filesystem::path(fileName).extension();
        item.file_name = fileName;
        item.destination_folder =
            (kind == kVideoItem ? settings.video_download_folder : settings.audio_download_folder) + "/";
        item.destination_path = item.destination_folder + fileName;
        item.temporary_path = home / ("data/tmp/" + served + "_" + CreateGuidText());
        item.DevoVovarUrl = "http://cdn.bench/" + served;

        CancelToken cancel;
        CdnDownload route(session, cancel, nullptr);
        TransferFile file;
        file.cdnUrl = item.DevoVovarUrl;
        file.fileSize = static_cast<std::int64_t>(item.FileSize);
        file.localPath = item.temporary_path;
        bool transferred = false;
        lastTransferSeconds = Seconds([&] { transferred = route.Transfer(file) == TransferResult::Done; });
        if (!transferred) return false;
        ProcessDownloadsThread worker(settings, observer, engine, rules, options);
        lastProcessingSeconds = Seconds([&] { worker.Run(item, 0); });
        bool placed = std::filesystem::exists(item.destination_path);
        std::filesystem::remove(item.destination_path);
        return placed && item.state == kItemProcessed;
    }

    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
};

}  // namespace

int main(int argc, char** argv)
{
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 2048;
    const int wavSeconds = argc > 2 ? std::atoi(argv[2]) : 600;
    Bench b;
    std::string out = b.home / "curl.out";

    // The video: 2 GiB of noise stands for the picture; only the bytes matter here.
    RunCommand("head -c " + std::to_string(mib << 20) + " /dev/urandom > '" + (b.home / "plain.mov") + "'");
    Encrypt(b.home / "plain.mov", b.files / "video.mov.plenk");
    std::filesystem::remove(b.home / "plain.mov");
    RunCommand("cat '" + (b.files / "video.mov.plenk") + "' > /dev/null");  // warm the page cache for both sides
    const std::string videoDigest = UpperMd5(b.files / "video.mov.plenk");
    bool videoPlaced = false;
    double videoOurs =
        Seconds([&] { videoPlaced = b.Deliver("video.mov.plenk", videoDigest, kVideoItem, 1642, "Bench.mov"); });
    long videoPeak = PeakRssMiB();
    double videoTransfer = b.lastTransferSeconds, videoProcessing = b.lastProcessingSeconds;
    double videoCurl = Seconds([&] { RunCommand("curl -s -o '" + out + "' " + b.Url("video.mov.plenk")); });
    std::filesystem::remove(out);
    // Our side makes the file it places durable once (the plain file, before
    // it is renamed into place): curl with a sync too.
    double videoCurlSync =
        Seconds([&] { RunCommand("curl -s -o '" + out + "' " + b.Url("video.mov.plenk") + " && sync '" + out + "'"); });
    std::filesystem::remove(out);
    std::filesystem::remove(b.files / "video.mov.plenk");

    // The WAV: stereo 44.1 kHz noise, marked (longer than 30 s) and given its cart chunk.
    RunCommand("sox -R -n -r 44100 -c 2 -b 16 '" + (b.files / "long.wav") + "' synth " + std::to_string(wavSeconds) +
               " pinknoise vol 0.3");
    RunCommand("cat '" + (b.files / "long.wav") + "' > /dev/null");
    const std::string wavDigest = UpperMd5(b.files / "long.wav");
    bool wavPlaced = false;
    double wavOurs = Seconds([&] { wavPlaced = b.Deliver("long.wav", wavDigest, kAudioItem, 1, "Bench.wav"); });
    double wavTools = Seconds([&] {
        RunCommand("curl -s -o '" + out + ".wav' " + b.Url("long.wav") + " && sox '" + out + ".wav' '" + out +
                   ".band.wav' sinc 1000-2500");
    });

    std::printf("encrypted video, %lld MiB: delivered in %.1f s (%s), curl -o %.1f s; ratio %.2f (target <= 2.0)\n",
                mib, videoOurs, videoPlaced ? "placed" : "NOT PLACED", videoCurl, videoOurs / videoCurl);
    std::printf("  of which transfer (with the MD5) %.1f s, processing (decryption, placement) %.1f s\n", videoTransfer,
                videoProcessing);
    std::printf("  against curl -o && sync FILE (%.1f s): ratio %.2f\n", videoCurlSync, videoOurs / videoCurlSync);
    std::printf("peak memory after the video: %ld MiB (target < 64)\n", videoPeak);
    std::printf("WAV, %d s: delivered in %.1f s (%s), curl + sox sinc %.1f s; ratio %.2f (target <= 1.5)\n", wavSeconds,
                wavOurs, wavPlaced ? "placed" : "NOT PLACED", wavTools, wavOurs / wavTools);
    std::printf("  of which transfer (with the MD5) %.1f s, processing (mark, cart chunk, placement) %.1f s\n",
                b.lastTransferSeconds, b.lastProcessingSeconds);
    return videoPlaced && wavPlaced ? 0 : 1;
}
