// Whole deliveries, as the download window runs them (the CDN route from a
// real nginx, then the processing worker), against the plain tools doing
// the comparable work on the same file from the same nginx:
//   - an encrypted video (transfer and MD5, decryption, placement) against `curl -o`;
//   - a WAV of some minutes (transfer and MD5, watermark through libQelDll,
//     cart chunk, placement) against `curl -o` followed by a
//     `sox ... sinc 1000-2500` pass over the file.
// The sides take turns over the rounds; prints min, median and max of each
// side and of the time ratio (ours over theirs), our split between transfer
// and processing, and this process's peak memory after the video.
//
//   build/bin/delivery_bench [video MiB, default 2048] [WAV seconds, default 600] [rounds, default 5]
#include "bench/common/SideBySide.h"
#include "core/settings/ConnectionSettings.h"
#include "core/transfer/CancelToken.h"
#include "core/util/Utility.h"
#include "download/processing/DeliveryProcessor.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/QelDllEmbedder.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/transfer/CdnDownload.h"
#include "download/workflow/RouteFallBack.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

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
    std::string lastPlaced;  // removed after the timing, as the peer's file is

    Bench()
    {
        settings.decrypt_pass_phrase = kPassPhrase;
        settings.add_audio_cartChunk = 1;
        options.mediaLibraryFolder = home / "library";
    }

    // Transfer over the CDN route and processing; true when the file was
    // placed (at lastPlaced: the caller removes it).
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
        DeliveryRoutes routes;
        routes.cdn = &route;
        bool transferred = false;
        // As the download cycle runs it: the digest the transfer took goes to
        // the item, so the processing checks it without reading the file again.
        lastTransferSeconds = Seconds([&] {
            transferred = TransferDelivery(item, session, routes, cancel, &item.received_md5) == TransferResult::Done;
        });
        if (!transferred) return false;
        DeliveryProcessor processor(settings, observer, engine, rules, options);
        lastProcessingSeconds = Seconds([&] { processor.Run(item, 0); });
        lastPlaced = item.destination_path;
        return std::filesystem::exists(item.destination_path) && item.state == kItemProcessed;
    }

    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
};

// "min 1.2 median 1.3 max 1.5 s"
std::string SecondsText(const std::vector<double>& seconds)
{
    const auto spread = bench::SpreadOf(seconds);
    char text[96];
    std::snprintf(text, sizeof text, "min %.1f median %.1f max %.1f s", spread.min, spread.median, spread.max);
    return text;
}

// Our deliveries with their transfer and processing parts, and the peer's runs.
struct Sides {
    std::vector<double> ours, transfer, processing, theirs, theirsSynced;
    bool placed = true;
};

}  // namespace

int main(int argc, char** argv)
{
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 2048;
    const int wavSeconds = argc > 2 ? std::atoi(argv[2]) : 600;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    Bench b;
    std::string out = b.home / "curl.out";

    // The video: noise stands for the picture; only the bytes matter here.
    RunCommand("head -c " + std::to_string(mib << 20) + " /dev/urandom > '" + (b.home / "plain.mov") + "'");
    Encrypt(b.home / "plain.mov", b.files / "video.mov.plenk");
    std::filesystem::remove(b.home / "plain.mov");
    RunCommand("cat '" + (b.files / "video.mov.plenk") + "' > /dev/null");  // warm the page cache for both sides
    const std::string videoDigest = UpperMd5(b.files / "video.mov.plenk");
    Sides video;
    auto ours = [&](Sides& sides, const std::function<bool()>& deliver) {
        bool placed = false;
        const double seconds = Seconds([&] { placed = deliver(); });
        std::filesystem::remove(b.lastPlaced);
        sides.placed = sides.placed && placed;
        sides.ours.push_back(seconds);
        sides.transfer.push_back(b.lastTransferSeconds);
        sides.processing.push_back(b.lastProcessingSeconds);
        return seconds;
    };
    // Our side makes the file it places durable once (the plain file, before
    // it is renamed into place): curl is timed without and with a `sync FILE`.
    bench::Alternate(
        rounds,
        [&] {
            return ours(video,
                        [&] { return b.Deliver("video.mov.plenk", videoDigest, kVideoItem, 1642, "Bench.mov"); });
        },
        [&] {
            const double seconds = Seconds([&] { RunCommand("curl -s -o '" + out + "' " + b.Url("video.mov.plenk")); });
            const double flush = Seconds([&] { RunCommand("sync '" + out + "'"); });
            std::filesystem::remove(out);
            video.theirs.push_back(seconds);
            video.theirsSynced.push_back(seconds + flush);
            return seconds;
        });
    const long videoPeak = PeakRssMiB();
    std::filesystem::remove(b.files / "video.mov.plenk");

    // The WAV: stereo 44.1 kHz noise, marked (longer than 30 s) and given its cart chunk.
    RunCommand("sox -R -n -r 44100 -c 2 -b 16 '" + (b.files / "long.wav") + "' synth " + std::to_string(wavSeconds) +
               " pinknoise vol 0.3");
    RunCommand("cat '" + (b.files / "long.wav") + "' > /dev/null");
    const std::string wavDigest = UpperMd5(b.files / "long.wav");
    Sides wav;
    bench::Alternate(
        rounds, [&] { return ours(wav, [&] { return b.Deliver("long.wav", wavDigest, kAudioItem, 1, "Bench.wav"); }); },
        [&] {
            const double seconds = Seconds([&] {
                RunCommand("curl -s -o '" + out + ".wav' " + b.Url("long.wav") + " && sox '" + out + ".wav' '" + out +
                           ".band.wav' sinc 1000-2500");
            });
            wav.theirs.push_back(seconds);
            return seconds;
        });

    std::printf("%d rounds, the two sides taking turns\n", rounds);
    std::printf("encrypted video, %lld MiB (%s): ours %s, curl -o %s, curl -o && sync %s\n", mib,
                video.placed ? "placed" : "NOT PLACED", SecondsText(video.ours).c_str(),
                SecondsText(video.theirs).c_str(), SecondsText(video.theirsSynced).c_str());
    std::printf("  transfer (MD5 and decryption along) %s; processing (placement, its flush) %s\n",
                SecondsText(video.transfer).c_str(), SecondsText(video.processing).c_str());
    std::printf("peak memory after the video: %ld MiB (target < 64)\n", videoPeak);
    std::printf("WAV, %d s (%s): ours %s, curl + sox sinc %s\n", wavSeconds, wav.placed ? "placed" : "NOT PLACED",
                SecondsText(wav.ours).c_str(), SecondsText(wav.theirs).c_str());
    std::printf("  transfer (with the MD5) %s; processing (mark, cart chunk, placement) %s\n",
                SecondsText(wav.transfer).c_str(), SecondsText(wav.processing).c_str());
    const std::string videoName = "whole delivery, " + std::to_string(mib) + " MiB enc. video";
    bench::PrintFigure(videoName, "curl -o", bench::TimeRatios(video.ours, video.theirs), 2.0);
    bench::PrintFigure(videoName, "curl -o && sync FILE", bench::TimeRatios(video.ours, video.theirsSynced), 2.0);
    bench::PrintFigure("whole delivery, " + std::to_string(wavSeconds) + " s WAV", "curl + sox sinc pass",
                       bench::TimeRatios(wav.ours, wav.theirs), 1.3);
    return video.placed && wav.placed ? 0 : 1;
}
