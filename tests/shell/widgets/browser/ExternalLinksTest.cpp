// A link the web engine does not load itself (mailto:, tel:, another
// program's scheme) clicked in a web window, and a URL the toolkit's own
// opener is asked for: each reaches the desktop's opener (a stand-in first on
// PATH) as one argument, started as every program the user gets from us,
// with the environment as the program found it.
#include "platform/process/ChildEnvironment.h"
#include "shell/widgets/DesktopLinks.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"

#include <QDesktopServices>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace plenk;
using namespace plenk::test;

namespace {

// The session bus as the program found it.
const char kFoundBus[] = "unix:path=/run/user/plenk-test/bus";
// What the program sets for itself only at its start: the toolkit kept off a
// silent bus, the web engine's way of drawing.
const char* const kOwnVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "QT_QUICK_BACKEND"};

class ExternalLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string name : kOwnVariables)
            for (const std::string& each : {name, "PLENK_AS_FOUND_" + name}) {
                const char* value = std::getenv(each.c_str());
                m_saved.emplace_back(each, value ? std::optional<std::string>(value) : std::nullopt);
                unsetenv(each.c_str());
            }
        setenv("DBUS_SESSION_BUS_ADDRESS", kFoundBus, 1);
        platform::SetForThisProcessOnly("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        platform::SetForThisProcessOnly("QT_QUICK_BACKEND", "software");
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

    bool Opened(const std::string& target) const
    {
        for (const OpenerRun& run : opener.Recorded())
            if (run.arguments == std::vector<std::string>{target}) return true;
        return false;
    }

    // The arguments of each run so far, for a failure's message.
    std::string RunsSaid() const
    {
        std::string said;
        for (const OpenerRun& run : opener.Recorded()) {
            said += "\n ";
            for (const std::string& argument : run.arguments) said += " [" + argument + "]";
        }
        return said.empty() ? " none" : said;
    }

    // Each run had one of `targets` as its one argument and the environment
    // as the program found it; each target was opened.
    void ExpectOpenedAsFound(const std::vector<std::string>& targets) const
    {
        std::set<std::string> opened;
        for (const OpenerRun& run : opener.Recorded()) {
            ASSERT_EQ(run.arguments.size(), 1u);
            const std::string& target = run.arguments.front();
            SCOPED_TRACE(target);
            EXPECT_TRUE(std::find(targets.begin(), targets.end(), target) != targets.end()) << "opened unasked";
            opened.insert(target);
            const auto bus = run.environment.find("DBUS_SESSION_BUS_ADDRESS");
            EXPECT_TRUE(bus != run.environment.end() && bus->second == kFoundBus)
                << (bus == run.environment.end() ? "no bus" : bus->second);
            EXPECT_EQ(run.environment.count("QT_QUICK_BACKEND"), 0u) << run.environment.at("QT_QUICK_BACKEND");
            for (const auto& [name, value] : run.environment) EXPECT_FALSE(name.starts_with("PLENK_AS_FOUND_")) << name;
        }
        EXPECT_EQ(opened, std::set<std::string>(targets.begin(), targets.end()));
    }

    RecordingOpener opener;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

void Load(CExplorer1& view, const std::string& path)
{
    const int before = view.LoadsFinished();
    view.Navigate("file://" + path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.LoadsFinished() > before; }, kHangGuardMs)) << path;
}

// Clicks the link named `name` at `at` until the page has taken a press on
// it (its title names the link pressed last): the first clicks may come
// before the page can take them.
bool ClickUntilTaken(CExplorer1& view, const QString& name, QPoint at)
{
    const QString before = view.title();
    QTimer clicks;
    QObject::connect(&clicks, &QTimer::timeout, [&view, at] {
        if (view.focusProxy()) QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, at);
    });
    clicks.start(100);
    return QTest::qWaitFor([&] { return view.title() != before && view.title().startsWith(name + " pressed"); },
                           kHangGuardMs);
}

std::string PageHtml(const std::string& body)
{
    return "<!DOCTYPE html><html><head><title>page</title></head><body style='margin:0'>" + body + "</body></html>";
}

}  // namespace

// The engine hands on a link only once the user clicked it: a page that goes
// to one by itself opens nothing.
TEST_F(ExternalLinksTest, ALinkClickedInAWebWindowOpensWithTheEnvironmentAsFound)
{
    struct Link {
        const char* name;
        std::string href;
    };
    const Link links[] = {
        {"mail", "mailto:dana@example.org?subject=Two%20words&body=a;b"},
        {"telephone", "tel:+4930123456"},
        {"another program's scheme", "plenk-test-other:open?item=7"},
    };
    TempDir dir;
    CExplorer1 view(nullptr);
    view.resize(640, 480);
    view.show();
    WriteFile(dir / "unasked.html", PageHtml("<script>location.href = 'mailto:unasked@example.org';</script>"));
    Load(view, dir / "unasked.html");

    // The links one below the other, each a third of the page, on one page:
    // a page loaded next could be left again by a click still on its way.
    std::string body =
        "<script>var presses = 0; document.addEventListener('mousedown', function(e) { "
        "document.title = e.target.textContent + ' pressed ' + ++presses; });</script>";
    for (const Link& link : links)
        body += "<a href='" + link.href + "' style='display:block;height:33vh'>" + link.name + "</a>";
    WriteFile(dir / "links.html", PageHtml(body));
    Load(view, dir / "links.html");
    std::vector<std::string> clicked;
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        const QPoint middle(view.width() / 2, view.height() * (2 * static_cast<int>(clicked.size()) + 1) / 6);
        ASSERT_TRUE(ClickUntilTaken(view, QString::fromUtf8(link.name), middle)) << view.title().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(link.href); }, kHangGuardMs))
            << "the desktop's opener never got it; its runs:" << RunsSaid();
        clicked.push_back(link.href);
    }
    ExpectOpenedAsFound(clicked);
}

// What a label's, a text browser's or a box's link asks the toolkit for.
TEST_F(ExternalLinksTest, TheToolkitsOpenerOpensWithTheEnvironmentAsFound)
{
    const DesktopLinkHandler handler;
    TempDir dir;
    const std::string file = dir / "a folder/it's here.txt";
    const std::pair<QUrl, std::string> cases[] = {
        {QUrl("mailto:dana@example.org?subject=Two%20words"), "mailto:dana@example.org?subject=Two%20words"},
        {QUrl("https://example.org/a b?q=1&r=2"), "https://example.org/a%20b?q=1&r=2"},
        {QUrl::fromLocalFile(QString::fromStdString(file)), file},
    };
    std::vector<std::string> targets;
    for (const auto& [url, target] : cases) {
        EXPECT_TRUE(QDesktopServices::openUrl(url)) << target;
        targets.push_back(target);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.Runs() >= static_cast<int>(targets.size()); }, kHangGuardMs))
        << "the desktop's opener ran " << opener.Runs() << " times";
    ExpectOpenedAsFound(targets);
}

// A page that makes frames of a scheme the engine handles itself
// (chrome-extension:) and of outside schemes, by itself and again and again,
// starts nothing; a click on a chrome-extension: link starts nothing either;
// a click on a mailto: link opens it.
TEST_F(ExternalLinksTest, OnlyAClickedLinkOfAnOutsideSchemeOpensAndOnlyOnce)
{
    TempDir dir;
    CExplorer1 view(nullptr);
    view.resize(640, 480);
    view.show();
    const std::string mail = "mailto:dana@example.org";
    std::string body =
        "<script>var presses = 0; document.addEventListener('mousedown', function(e) { "
        "document.title = e.target.textContent + ' pressed ' + ++presses; });"
        "var made = 0, loaded = 0;"
        "function frame(src) { var f = document.createElement('iframe'); f.style.display = 'none';"
        "  f.onload = function() { ++loaded; }; f.src = src; document.body.appendChild(f); ++made; }"
        "window.onload = function() {"
        "  for (var i = 0; i < 40; ++i) frame('chrome-extension://invalid/');"
        "  ['mailto:frame@example.org', 'tel:+4930123456', 'plenk-test-other:frame'].forEach(frame);"
        "  var more = setInterval(function() { frame('chrome-extension://invalid/'); if (made >= 80) {"
        "    clearInterval(more); document.title = 'frames made'; } }, 10);"
        "};</script>"
        "<iframe name='f' style='display:block;height:10vh'></iframe>"
        "<a href='chrome-extension://invalid/' target='f' style='display:block;height:40vh'>engine</a>"
        "<a href='" +
        mail + "' style='display:block;height:40vh'>mail</a>";
    WriteFile(dir / "frames.html", PageHtml(body));
    Load(view, dir / "frames.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.title() == "frames made"; }, kHangGuardMs))
        << view.title().toStdString();

    ASSERT_TRUE(ClickUntilTaken(view, "engine", QPoint(view.width() / 2, view.height() * 30 / 100)))
        << view.title().toStdString();
    ASSERT_TRUE(ClickUntilTaken(view, "mail", QPoint(view.width() / 2, view.height() * 70 / 100)))
        << view.title().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(mail); }, kHangGuardMs))
        << "the desktop's opener never got it; its runs:" << RunsSaid();
    // Every run is the clicked link's: none for the frames or the engine's own link.
    ExpectOpenedAsFound({mail});
}

// The web engine sets force_s3tc_enable for itself when it starts (for the GL
// driver's texture compression): a program opened once a web window exists
// gets the variable as the program found it, here unset.
TEST_F(ExternalLinksTest, AProgramOpenedOnceAWebWindowExistsGetsTheEnginesOwnVariableAsFound)
{
    ASSERT_EQ(std::getenv("force_s3tc_enable"), nullptr) << "set where the test started";
    TempDir dir;
    CExplorer1 view(nullptr);
    view.resize(320, 240);
    view.show();
    WriteFile(dir / "page.html", PageHtml("a page"));
    Load(view, dir / "page.html");
    ASSERT_NE(std::getenv("force_s3tc_enable"), nullptr) << "the engine no longer sets it: the test shows nothing";
    ASSERT_TRUE(OpenUrlWithDesktop(QUrl("https://example.org/")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.Ran(); }, kHangGuardMs));
    ExpectOpenedAsFound({"https://example.org/"});
    const OpenerRun run = opener.Recorded().front();
    EXPECT_EQ(run.environment.count("force_s3tc_enable"), 0u) << run.environment.at("force_s3tc_enable");
}
