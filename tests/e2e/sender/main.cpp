// The sender driver: starts PLENKAPP's real application object and main
// window in this process, exactly as the program's main() does, and drives
// one upload route through the windows with Qt's test API (clicks, typing,
// reading what is shown). The program has no hook for it.
//
//   plenk-sender-driver --route NAME [--file PATH]... [--result FILE]
//                       [--screenshots DIR] [--cancel] [--cancel-at-row N]
#include "core/settings/SettingsFile.h"
#include "shell/app/CPlenkAgentApp.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/browser/WebEngineProcesses.h"
#include "tests/e2e/sender/ScenarioRunner.h"
#include "tests/e2e/sender/SenderScenario.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The start-up stage the driver is in, told on stderr as it begins and again
// when the driver is stopped (SIGTERM): a start that waits says where.
std::atomic<const char*> g_stage{"parsing the options"};

void EnterStage(const char* stage)
{
    static const auto started = std::chrono::steady_clock::now();
    g_stage = stage;
    std::fprintf(stderr, "sender driver: %.1f s: %s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), stage);
    std::fflush(stderr);
}

extern "C" void OnStopSignal(int signal)
{
    // Only async-signal-safe calls: the text, then the default end.
    const char* stage = g_stage.load();
    const char head[] = "sender driver: stopped while ";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, head, sizeof head - 1);
    written = write(STDERR_FILENO, stage, std::strlen(stage));
    written = write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::optional<plenk::e2e::DriverOptions> ParseOptions(int argc, char** argv)
{
    plenk::e2e::DriverOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--route" && hasValue)
            options.route = argv[++i];
        else if (arg == "--file" && hasValue)
            options.files.push_back(argv[++i]);
        else if (arg == "--result" && hasValue)
            options.resultPath = argv[++i];
        else if (arg == "--screenshots" && hasValue)
            options.screenshots = argv[++i];
        else if (arg == "--cancel")
            options.cancel = true;
        else if (arg == "--cancel-at-row" && hasValue)
            options.cancelAtRow = std::atoi(argv[++i]);
        else
            return std::nullopt;
    }
    if (options.route.empty()) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = ParseOptions(argc, argv);
    const plenk::e2e::RouteSpec* route = options ? plenk::e2e::FindRoute(options->route) : nullptr;
    if (!route) {
        std::fprintf(stderr,
                     "usage: plenk-sender-driver --route "
                     "socket|chunked|cancel|aspera|aspera-cut|aspera-resume|zeph|holven|order|next-log-in "
                     "[--file PATH]... [--result FILE] [--screenshots DIR] [--cancel] [--cancel-at-row N]\n");
        return 2;
    }
    std::signal(SIGTERM, OnStopSignal);
    // As the program's main(): the web engine draws in software, without a GL driver.
    plenk::PrepareWebEngineProcesses();
    EnterStage("making the application object (display connection)");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int appArgc = 1;
    QApplication application(appArgc, argv);
    plenk::CountKeyringWaitsAsNestedLoops();
    plenk::SetSettingsMessageSink([](const std::string& text) {
        QMessageBox::critical(nullptr, QStringLiteral("PLENK Manager"), QString::fromStdString(text));
    });

    EnterStage("starting PLENKAPP (its instance lock, main window, web engine, tray and settings)");
    auto app = std::make_unique<plenk::CPlenkAgentApp>();
    const char* const programArgv[] = {argv[0], nullptr};
    if (!app->InitInstance(1, programArgv)) {
        std::fprintf(stderr, "sender driver: PLENKAPP did not start\n");
        return 1;
    }
    EnterStage("preparing the route's steps");
    plenk::e2e::SenderScenario scenario(*route, *options, app.get());
    plenk::e2e::ScenarioRunner runner(route->name, scenario.Steps(), options->resultPath,
                                      [&scenario](nlohmann::json& result) { scenario.Record(result); });
    QObject::connect(&runner, &plenk::e2e::ScenarioRunner::finished, &application,
                     [](int status) { QCoreApplication::exit(status); });
    EnterStage("running the route's steps");
    runner.Start();
    plenk::SetOwnLoopLevel(1);
    return QApplication::exec();
}
