// Whole deliveries, as the download window runs them (a route, then the
// processing worker), against the outside tools doing the same work on the
// same file one after the other:
//   - an encrypted video over the CDN route (a real nginx) against curl,
//     md5sum, openssl enc -d, sync and mv;
//   - the same video over the accelerated route (a real sshd) against
//     OpenSSH's sftp, md5sum, openssl enc -d, sync and mv, and against our
//     CDN route; every video side is held to the same link speed;
//   - a WAV of some minutes (transfer and MD5, watermark through libQelDll,
//     cart chunk, placement) against curl, md5sum, qel-wm embed, sync and mv.
// The sides take turns over the rounds; prints min, median and max of each
// side and of the time ratios (ours over theirs), our split between transfer
// and processing, and this process's resident memory (VmRSS) after the video.
//
//   build/bin/delivery_bench [video MiB, default 2048] [WAV seconds, default 600] [rounds, default 3]
//                            [link MB/s, default 80]
#include "bench/common/QuietObserver.h"
#include "bench/common/SideBySide.h"
#include "bench/sftp/OpenSshSftp.h"
#include "core/settings/ConnectionSettings.h"
#include "core/transfer/CancelToken.h"
#include "core/util/Utility.h"
#include "download/accelerated/AcceleratedDownload.h"
#include "download/processing/DeliveryProcessor.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/QelDllEmbedder.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/transfer/CdnDownload.h"
#include "download/workflow/RouteFallBack.h"
#include "platform/process/ProgramFolder.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::QuietObserver;
using plenk::bench::Seconds;

namespace {

const std::string kPassPhrase = "bench pass phrase";
// The payload the outside marker embeds: as long as the one our processing embeds.
const std::string kPayload = "00000000000012690000000000004712";

std::string UpperMd5(const std::string& path)
{
    std::string digest = Md5sum(path);
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    return digest;
}

// This process's resident memory now and at its peak, from /proc.
long StatusMiB(const char* field)
{
    const std::string status = ReadFile("/proc/self/status");
    const auto at = status.find(field);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::string(field).size()) / 1024;
}

enum class Route { Cdn, Accelerated };

struct Bench {
    TempDir files, conf, home;
    LocalService service{files.path()};
    int port = FreeLoopbackPort();
    std::unique_ptr<ServerProcess> nginx = StartNginx(conf.path(), port, "  root " + files.path() + ";\n");
    // OpenSSH's sftp cannot be given a pass phrase in batch mode: a key without one.
    std::unique_ptr<SshServer> sshd = SshServer::CanRun() ? std::make_unique<SshServer>("") : nullptr;
    AgentSettings settings = PrepareDownloadHome(home.path(), service);
    QuietObserver observer;
    QelDllEmbedder engine;
    UserCopyMoveRules rules;
    ProcessingOptions options;
    std::int64_t linkBytesPerSecond = 0;  // the video routes' cap; 0: none
    double lastTransferSeconds = 0, lastProcessingSeconds = 0;
    std::string lastPlaced;  // removed after the timing, as the peer's file is

    Bench()
    {
        settings.decrypt_pass_phrase = kPassPhrase;
        settings.add_audio_cartChunk = 1;
        options.mediaLibraryFolder = home / "library";
        if (!sshd) return;
        WriteFile(home / "known_hosts", sshd->knownHostsLine());
        std::filesystem::create_directories(sshd->root() + "/Video");
        settings.has_permission_83 = 1;
        settings.aspera_download_host = sshd->hostText();
        settings.aspera_download_user = sshd->user();
        settings.aspera_download_key_identity = sshd->userKeyPath();
        settings.aspera_download_key_passphrase = "";
    }

    // Transfer over `route` and processing; true when the file was placed
    // (at lastPlaced: the caller removes it).
    bool Deliver(Route route, const std::string& served, const std::string& digest, int kind, int metaTypeId,
                 const std::string& fileName)
    {
        TransferSession session = TakeTransferSession(settings, GetConnectionSettings());
        session.cdnHost = "127.0.0.1:" + std::to_string(port);
        if (kind == kVideoItem) {
            session.speedLimitBytesPerSecond = linkBytesPerSecond;
            session.acceleratedBytesPerSecond = linkBytesPerSecond;
        }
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
        if (route == Route::Cdn) item.DevoVovarUrl = "http://cdn.bench/" + served;

        CancelToken cancel;
        CdnDownload cdn(session, cancel, nullptr);
        AcceleratedDownloadOptions acceleratedOptions = DefaultAcceleratedOptions(home.path());
        acceleratedOptions.knownHostsFile = home / "known_hosts";
        acceleratedOptions.userKnownHostsFile.clear();
        AcceleratedDownload accelerated(session, cancel, acceleratedOptions, nullptr);
        DeliveryRoutes routes;
        if (route == Route::Cdn)
            routes.cdn = &cdn;
        else
            routes.accelerated = &accelerated;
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
    std::snprintf(text, sizeof text, "min %.2f median %.2f max %.2f s", spread.min, spread.median, spread.max);
    return text;
}

// One of our routes: whole deliveries with their transfer and processing parts.
struct Ours {
    std::vector<double> whole, transfer, processing;
    bool placed = true;
};

// Runs each side once per round, the order turning by one each round so
// that no side always meets a warm or a cold machine.
void TakeTurns(int rounds, const std::vector<std::function<void()>>& sides)
{
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < sides.size(); ++i) sides[(i + static_cast<std::size_t>(round)) % sides.size()]();
}

}  // namespace

int main(int argc, char** argv)
{
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 2048;
    const int wavSeconds = argc > 2 ? std::atoi(argv[2]) : 600;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const double linkMBps = argc > 4 ? std::atof(argv[4]) : 80;
    Bench b;
    b.linkBytesPerSecond = static_cast<std::int64_t>(linkMBps * 1e6);
    const std::string out = b.home / "peer";
    const std::string placedByPeer = b.home / "video/peer.mov";

    // The video: frames of noise, uncompressed in a QuickTime file, so that
    // ffmpeg makes any size at the speed of the disk and the processing's
    // content check meets a real video.
    const long long frameBytes = 1920LL * 1080 * 2;
    const long long frames = std::max(1LL, ((mib << 20) + frameBytes - 1) / frameBytes);
    int made = -1;
    RunCommand("ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 25 -i /dev/urandom "
               "-frames:v " + std::to_string(frames) + " -c:v copy -f mov '" + (b.home / "plain.mov") + "'",
               &made);
    if (made != 0) {
        std::fprintf(stderr, "delivery_bench: FAILED: ffmpeg could not make the video\n");
        return 2;
    }
    EncryptWithOpenSsl(b.home / "plain.mov", b.files / "video.mov.plenk", kPassPhrase);
    std::filesystem::remove(b.home / "plain.mov");
    if (b.sshd) RunCommand("cp '" + (b.files / "video.mov.plenk") + "' '" + b.sshd->root() + "/Video/'");
    RunCommand("cat '" + (b.files / "video.mov.plenk") + "' > /dev/null");  // warm the page cache for every side
    const std::string videoDigest = UpperMd5(b.files / "video.mov.plenk");
    WriteFile(b.home / "phrase", kPassPhrase);
    const std::string key = RunCommand("openssl dgst -sha256 -r '" + (b.home / "phrase") + "'").substr(0, 32);
    // The rest of the outside chain once the encrypted file is at `out`: its
    // MD5, the decryption (the IV is the file's first 16 bytes), the flush and the placement.
    const std::string videoChain = " && md5sum '" + out + "' > /dev/null && tail -c +17 '" + out +
                                   "' | openssl enc -d -aes-128-cbc -K " + key + " -iv $(head -c 16 '" + out +
                                   "' | od -An -tx1 | tr -d ' \\n') -out '" + out + ".mov' && sync '" + out +
                                   ".mov' && mv '" + out + ".mov' '" + placedByPeer + "'";
    auto peer = [&](std::vector<double>& seconds, const std::string& fetch) {
        seconds.push_back(Seconds([&] { RunCommand(fetch + videoChain); }));
        std::filesystem::remove(out);
        std::filesystem::remove(placedByPeer);
    };
    auto ours = [&](Ours& sides, const std::function<bool()>& deliver) {
        bool placed = false;
        sides.whole.push_back(Seconds([&] { placed = deliver(); }));
        std::filesystem::remove(b.lastPlaced);
        sides.placed = sides.placed && placed;
        sides.transfer.push_back(b.lastTransferSeconds);
        sides.processing.push_back(b.lastProcessingSeconds);
    };
    Ours cdn, accelerated;
    std::vector<double> curlChain, sftpChain;
    const std::string limit = std::to_string(b.linkBytesPerSecond);
    std::vector<std::function<void()>> videoSides = {
        [&] { ours(cdn, [&] { return b.Deliver(Route::Cdn, "video.mov.plenk", videoDigest, kVideoItem, 1642, "Bench.mov"); }); },
        [&] { peer(curlChain, "curl -s --limit-rate " + limit + " -o '" + out + "' " + b.Url("video.mov.plenk")); },
    };
    if (b.sshd) {
        WriteFile(b.home / "batch", "get /Video/video.mov.plenk " + out + "\n");
        const std::string sftp = bench::OpenSshSftpCommand(*b.sshd, b.home / "batch", b.home / "known_hosts");
        // sftp -l takes Kbit/s.
        const std::string limited =
            "sftp -l " + std::to_string(b.linkBytesPerSecond * 8 / 1000) + sftp.substr(std::string("sftp").size());
        videoSides.push_back([&] {
            ours(accelerated, [&] {
                return b.Deliver(Route::Accelerated, "video.mov.plenk", videoDigest, kVideoItem, 1642, "Bench.mov");
            });
        });
        videoSides.push_back([&, limited] { peer(sftpChain, limited); });
    }
    TakeTurns(rounds, videoSides);
    const long videoRss = StatusMiB("VmRSS:"), videoPeak = StatusMiB("VmHWM:");
    std::filesystem::remove(b.files / "video.mov.plenk");

    // The WAV: stereo 44.1 kHz noise, marked (longer than 30 s) and given its cart chunk.
    RunCommand("sox -R -n -r 44100 -c 2 -b 16 '" + (b.files / "long.wav") + "' synth " + std::to_string(wavSeconds) +
               " pinknoise vol 0.3");
    RunCommand("cat '" + (b.files / "long.wav") + "' > /dev/null");
    const std::string wavDigest = UpperMd5(b.files / "long.wav");
    const std::string marker = platform::ProgramFolder() + "/qel-wm";
    Ours wav;
    std::vector<double> wavChain;
    TakeTurns(rounds, {
        [&] { ours(wav, [&] { return b.Deliver(Route::Cdn, "long.wav", wavDigest, kAudioItem, 1, "Bench.wav"); }); },
        [&] {
            wavChain.push_back(Seconds([&] {
                RunCommand("curl -s -o '" + out + "' " + b.Url("long.wav") + " && md5sum '" + out +
                           "' > /dev/null && '" + marker + "' embed --payload " + kPayload + " '" + out + "' '" + out +
                           ".wav' && sync '" + out + ".wav' && mv '" + out + ".wav' '" + b.home / "audio/peer.wav'");
            }));
            std::filesystem::remove(out);
            std::filesystem::remove(b.home / "audio/peer.wav");
        },
    });

    const auto placedText = [](const Ours& o) { return o.placed ? "placed" : "NOT PLACED"; };
    std::printf("%d rounds, the sides taking turns; video link %.0f MB/s on every side\n", rounds, linkMBps);
    std::printf("encrypted video, %lld MiB (%lld frames of 1920x1080 noise, uncompressed, .mov)\n", mib, frames);
    std::printf("  CDN route (%s): %s; transfer (MD5 and decryption along) %s, processing %s\n", placedText(cdn),
                SecondsText(cdn.whole).c_str(), SecondsText(cdn.transfer).c_str(), SecondsText(cdn.processing).c_str());
    std::printf("  curl, md5sum, openssl, sync, mv: %s\n", SecondsText(curlChain).c_str());
    if (b.sshd) {
        std::printf("  accelerated route (%s): %s; transfer (MD5 and decryption along) %s, processing %s\n",
                    placedText(accelerated), SecondsText(accelerated.whole).c_str(),
                    SecondsText(accelerated.transfer).c_str(), SecondsText(accelerated.processing).c_str());
        std::printf("  sftp, md5sum, openssl, sync, mv: %s\n", SecondsText(sftpChain).c_str());
    } else {
        std::printf("  accelerated route: not measured (sshd needs root)\n");
    }
    std::printf("memory after the video: VmRSS %ld MiB, peak (VmHWM) %ld MiB\n", videoRss, videoPeak);
    std::printf("WAV, %d s (%s): ours %s, curl, md5sum, qel-wm, sync, mv %s\n", wavSeconds, placedText(wav),
                SecondsText(wav.whole).c_str(), SecondsText(wavChain).c_str());
    std::printf("  transfer (with the MD5) %s; processing (mark, cart chunk, placement) %s\n",
                SecondsText(wav.transfer).c_str(), SecondsText(wav.processing).c_str());
    const auto afterCdn = bench::SpreadOf(cdn.processing);
    std::printf("processing after the CDN transfer (the content check included): median %.3f s (goal <= 0.15 s: %s)\n",
                afterCdn.median, afterCdn.median <= 0.15 ? "met" : "NOT MET");
    const std::string videoName = "whole delivery, " + std::to_string(mib) + " MiB enc. video";
    bench::PrintFigure(videoName + ", CDN", "curl+md5sum+openssl+sync+mv", bench::TimeRatios(cdn.whole, curlChain),
                       1.0);
    if (b.sshd) {
        bench::PrintFigure(videoName + ", accelerated", "sftp+md5sum+openssl+sync+mv",
                           bench::TimeRatios(accelerated.whole, sftpChain), 1.0);
        bench::PrintFigure(videoName + ", accelerated", "our CDN route, same link",
                           bench::TimeRatios(accelerated.whole, cdn.whole), 1.2);
        const auto after = bench::SpreadOf(accelerated.processing);
        std::printf("processing after the accelerated transfer: median %.2f s (goal < 1 s: %s)\n", after.median,
                    after.median < 1.0 ? "met" : "NOT MET");
    }
    bench::PrintFigure("whole delivery, " + std::to_string(wavSeconds) + " s WAV", "curl+md5sum+qel-wm+sync+mv",
                       bench::TimeRatios(wav.whole, wavChain), 1.3);
    // Figures of a delivery that was not placed are the failure road's: said where it cannot be missed.
    bool allPlaced = true;
    for (const auto& [side, placed] : {std::pair<const char*, bool>{"the video over the CDN route", cdn.placed},
                                       {"the video over the accelerated route", accelerated.placed},
                                       {"the WAV", wav.placed}}) {
        if (placed) continue;
        std::fprintf(stderr, "delivery_bench: FAILED: %s was not placed\n", side);
        allPlaced = false;
    }
    return allPlaced ? 0 : 1;
}
