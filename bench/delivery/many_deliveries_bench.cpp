// Many small deliveries (one second of CD audio, 176 KB, each) through the
// real download window: its cycle, the socket route of the local service,
// the processing worker and the reports. Beside it, in the same run, the
// outside tools doing the same per file one after the other: curl (from a
// real nginx), md5sum, sync and mv. Prints the time per delivery of both
// sides, their ratio, and our fixed cost per delivery: our time per delivery
// less the transfer alone (the socket route on the same file, measured apart).
// A cycle's cost per delivery must not grow with the deliveries already
// listed: the first and the last hundred's time per delivery are printed.
// The processing worker must keep up with the cycle: its time per delivery
// alone (with the delivery's record and its notes) is printed against the
// cycle's step, and how long each placement trails the delivery's Completed
// report, over the first and the last hundred.
//
//   build/bin/many_deliveries_bench [deliveries, default 1000]
#include "bench/common/QuietObserver.h"
#include "bench/common/SideBySide.h"
#include "core/settings/ConnectionSettings.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "core/transfer/CancelToken.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/DeliveryProcessor.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/QelDllEmbedder.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/transfer/SocketDownload.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "download/workflow/RouteFallBack.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::Seconds;

namespace {

// The service's announcement of delivery `n` of the one served file.
std::string Announce(const LocalService& service, int n, std::int64_t size, const std::string& digest)
{
    const std::string id = std::to_string(1000 + n);
    return "<Release><Artist>Local Band</Artist><Title>Release</Title><ReleaseID>77</ReleaseID></Release>"
           "<Audio><Title>Song " +
           std::to_string(n) + "</Title><Artist>Local Band</Artist><PlenkUrl>http://svc.test/files/small.wav?id=" + id +
           "</PlenkUrl><FileSize>" + std::to_string(size) + "</FileSize><MediaValueID>" + id +
           "</MediaValueID><MediaID>" + id + "</MediaID><MetaTypeID>1</MetaTypeID><CRCCheck>" + digest +
           "</CRCCheck><ManagerDownloadHost>127.0.0.1</ManagerDownloadHost><ManagerDownloadPort>" +
           std::to_string(service.downloadPort()) + "</ManagerDownloadPort></Audio>";
}

std::size_t FilesIn(const std::string& folder)
{
    std::error_code ec;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files += entry.is_regular_file();
    return files;
}

constexpr int kHundred = 100;

// The times (seconds since the epoch) the files in `folder` took their names.
std::vector<double> NamedTimes(const std::string& folder)
{
    std::vector<double> times;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        struct stat st {};
        if (entry.is_regular_file() && stat(entry.path().c_str(), &st) == 0)
            times.push_back(static_cast<double>(st.st_ctim.tv_sec) + st.st_ctim.tv_nsec / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// How long the k-th placement trails the k-th Completed report (both in
// order: the worker takes the deliveries as they come), averaged over the
// first and the last hundred.
void PrintPlacementLag(std::vector<double> reported, const std::vector<double>& placed)
{
    std::sort(reported.begin(), reported.end());
    const std::size_t n = std::min(reported.size(), placed.size());
    if (n < 2 * kHundred) return;
    auto meanLag = [&](std::size_t from) {
        double sum = 0;
        for (std::size_t k = from; k < from + kHundred; ++k) sum += placed[k] - reported[k];
        return sum / kHundred;
    };
    const double first = meanLag(0), last = meanLag(n - kHundred);
    std::printf("placement after the Completed report: first hundred %.3f s, last hundred %.3f s "
                "(goal: flat, within 0.1 s: %s)\n",
                first, last, last - first <= 0.1 ? "met" : "NOT MET");
}

// The time per delivery of each hundred of the cycle, from the times the
// hundredth deliveries were done; the last hundred ends with the cycle.
void PrintHundreds(std::vector<std::chrono::steady_clock::time_point> marks,
                   std::chrono::steady_clock::time_point end, int count)
{
    if (count < 2 * kHundred || marks.size() < 2) return;
    marks.resize(std::min<std::size_t>(marks.size(), count / kHundred));
    marks.push_back(end);
    std::vector<double> each;
    std::printf("  ms per delivery for each hundred:");
    for (std::size_t i = 1; i < marks.size(); ++i) {
        each.push_back(std::chrono::duration<double, std::milli>(marks[i] - marks[i - 1]).count() / kHundred);
        std::printf(" %.1f", each.back());
    }
    const double growth = each.back() / each.front() - 1;
    std::printf("\nfirst hundred %.1f ms per delivery, last hundred %.1f ms (%+.0f %%; goal within 10 %%: %s)\n",
                each.front(), each.back(), growth * 100, growth <= 0.10 ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    TempDir served, home, conf, peer, user;
    // The media library lives below the user's home: a home of the bench's own.
    setenv("HOME", user.path().c_str(), 1);
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    LocalService service{served.path()};
    const int port = FreeLoopbackPort();
    auto nginx = StartNginx(conf.path(), port, "  root " + served.path() + ";\n");
    AgentSettings settings = PrepareDownloadHome(home.path(), service);
    const std::string wav = served / "small.wav";
    RunCommand("sox -R -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 pinknoise vol 0.3");
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(wav));
    std::string digest = Md5sum(wav);
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    std::vector<std::string> replies;
    for (int n = 0; n < count; ++n) replies.push_back(Announce(service, n, size, digest));

    // The outside tools, one file after the other.
    const std::string fetched = peer / "fetched";
    const double theirs = Seconds([&] {
        for (int n = 0; n < count; ++n)
            RunCommand("curl -s -o '" + fetched + "' http://127.0.0.1:" + std::to_string(port) +
                       "/small.wav && md5sum '" + fetched + "' > /dev/null && sync '" + fetched + "' && mv '" +
                       fetched + "' '" + (peer / std::to_string(n)) + ".wav'");
    });

    // The transfer alone: the socket route on the same file, as the cycle
    // calls it; then the processing alone, as the worker runs it, with the
    // delivery's record as the cycle writes it.
    std::vector<double> transfers, processings;
    bool transferred = true;
    QelDllEmbedder engine;
    UserCopyMoveRules rules;
    bench::QuietObserver observer;
    DeliveryProcessor processor(settings, observer, engine, rules, ProcessingOptions{});
    for (int n = 0; n < std::min(count, 100); ++n) {
        auto item = ParseDownloadItemXml("<Download>" + replies[0] + "</Download>", settings);
        TransferSession session = TakeTransferSession(settings, GetConnectionSettings());
        CancelToken cancel;
        SocketDownload socket(session, cancel, nullptr);
        DeliveryRoutes routes;
        routes.socket = &socket;
        transfers.push_back(Seconds([&] {
            transferred = TransferDelivery(*item, session, routes, cancel, &item->received_md5) == TransferResult::Done &&
                          transferred;
        }));
        item->state = kItemDownloaded;
        RecordHandedDelivery(settings.home_folder, *item);
        RecordReportSent(settings.home_folder, {DeliveryOutcome::Completed, item->MediaID, item->MediaValueID});
        processings.push_back(Seconds([&] { processor.Run(*item, 0); }));
        ForgetHandedDelivery(settings.home_folder, *item);
    }
    const double transfer = bench::SpreadOf(transfers).median;
    const double processing = bench::SpreadOf(processings).median;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home / "audio", ec))
        std::filesystem::remove_all(entry.path(), ec);

    // Ours: the window's cycle from the first check until it closes.
    service.setDeliveries(replies);
    CDlgDownloadProgress window(settings, engine, rules);
    window.SetContactInfoXml(settings.contact_info_xml);
    QEventLoop loop;
    QTimer idle;
    // When each hundredth delivery was done (its row says "Complete"); rows end in order.
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> hundreds;
    int done = 0;
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        const CProgressListCtrl& list = *window.List();
        while (done < list.rowCount() && list.ProgressBar(done) &&
               list.ProgressBar(done)->text() == QStringLiteral("Complete"))
            ++done;
        if (done >= static_cast<int>(hundreds.size()) * kHundred) hundreds.push_back(Clock::now());
        if (!window.Cycle().IsRunning()) loop.quit();
    });
    const auto start = Clock::now();
    const double whole = Seconds([&] {
        window.StartDownloadCheck(true);
        idle.start(2);
        loop.exec();
    });
    // Hiding the window after the last delivery is timed; it is no delivery's.
    const double ours = whole - std::chrono::duration<double>(DownloadCycle::kHideDelay).count();
    if (!hundreds.empty()) hundreds.front() = start;
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ours));

    const std::size_t placed = FilesIn(home / "audio");
    const std::size_t completed = service.requestsOf("DownloadAsset_Completed").size();
    const double oursEach = ours / count, theirsEach = theirs / count, fixed = oursEach - transfer;
    std::printf("%d deliveries of %lld bytes over the socket route: %zu placed, %zu reported complete\n", count,
                static_cast<long long>(size), placed, completed);
    std::printf("  ours (listed -> Delivered): %.1f ms per delivery (%.2f s in all)\n", oursEach * 1000, ours);
    std::printf("  curl, md5sum, sync, mv per file: %.1f ms per delivery (%.2f s in all)\n", theirsEach * 1000,
                theirs);
    std::printf("  the transfer alone (socket route, median of %zu%s): %.1f ms\n", transfers.size(),
                transferred ? "" : ", SOME FAILED", transfer * 1000);
    bench::PrintFigure("time per small delivery", "curl+md5sum+sync+mv", {oursEach / theirsEach}, 1.5);
    std::printf("fixed cost per delivery (time per delivery less the transfer): %.1f ms (goal < 30 ms: %s)\n",
                fixed * 1000, fixed < 0.030 ? "met" : "NOT MET");
    std::printf("the processing alone (median of %zu): %.1f ms per delivery, the cycle's step %.1f ms "
                "(goal: below it: %s)\n",
                processings.size(), processing * 1000, oursEach * 1000, processing < oursEach ? "met" : "NOT MET");
    PrintHundreds(hundreds, end, count);
    std::vector<double> reported;
    for (const auto& request : service.requestsOf("DownloadAsset_Completed"))
        reported.push_back(request["time"].get<double>());
    PrintPlacementLag(reported, NamedTimes(home / "audio"));
    return placed == static_cast<std::size_t>(count) && completed == static_cast<std::size_t>(count) ? 0 : 1;
}
