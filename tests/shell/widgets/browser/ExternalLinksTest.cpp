// A link the web engine does not load itself (mailto:, tel:, another
// program's scheme) clicked in a web window, and a URL the toolkit's own
// opener is asked for: each reaches the desktop's opener (a stand-in first on
// PATH) as one argument, started as every program the user gets from us,
// with the environment as the program found it; once per press of the user's.
#include "platform/process/ChildEnvironment.h"
#include "shell/widgets/DesktopLinks.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "tests/shell/widgets/browser/LocalPageServer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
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
// What the log says each time a web window hands a link to the desktop's
// opener: said as the opener starts, while its run is recorded later.
const char kHandedOut[] = "handed to the desktop's opener";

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

    // The opener's starts so far from web windows.
    int HandedOut() const
    {
        const std::vector<std::string> lines = log.lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(kHandedOut) != std::string::npos;
        }));
    }

    // Every start so far has been recorded by the stand-in.
    bool EveryStartRecorded() const
    {
        return QTest::qWaitFor([&] { return opener.Runs() >= HandedOut(); }, kHangGuardMs);
    }

    // Each run had one of `targets` as its one argument and the environment
    // as the program found it; each target was opened, once.
    void ExpectOpenedAsFound(const std::vector<std::string>& targets) const
    {
        std::map<std::string, int> opened;
        for (const OpenerRun& run : opener.Recorded()) {
            ASSERT_EQ(run.arguments.size(), 1u);
            const std::string& target = run.arguments.front();
            SCOPED_TRACE(target);
            EXPECT_TRUE(std::find(targets.begin(), targets.end(), target) != targets.end()) << "opened unasked";
            ++opened[target];
            const auto bus = run.environment.find("DBUS_SESSION_BUS_ADDRESS");
            EXPECT_TRUE(bus != run.environment.end() && bus->second == kFoundBus)
                << (bus == run.environment.end() ? "no bus" : bus->second);
            EXPECT_EQ(run.environment.count("QT_QUICK_BACKEND"), 0u) << run.environment.at("QT_QUICK_BACKEND");
            for (const auto& [name, value] : run.environment) EXPECT_FALSE(name.starts_with("PLENK_AS_FOUND_")) << name;
        }
        for (const std::string& target : targets) EXPECT_EQ(opened[target], 1) << target << ":" << RunsSaid();
    }

    RecordingOpener opener;
    LogCapture log;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

void Load(CExplorer1& view, const std::string& address)
{
    const int before = view.LoadsFinished();
    view.Navigate(address);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.LoadsFinished() > before; }, kHangGuardMs)) << address;
}

std::string PageHtml(const std::string& body)
{
    return "<!DOCTYPE html><html><head><title>page</title></head><body style='margin:0'>" + body + "</body></html>";
}

// A page's script whose title says what the mouse was over last and what was
// pressed last, with the count of presses: "mail under the mouse; mail
// pressed, 1 presses".
const std::string kPointerScript =
    "<script>var under = '', pressed = '', presses = 0;"
    "function say() { document.title = under + ' under the mouse; ' + pressed + ' pressed, ' + presses + ' presses'; }"
    "document.addEventListener('mousemove', function(e) { under = e.target.textContent; say(); });"
    "document.addEventListener('mousedown', function(e) { pressed = e.target.textContent; ++presses; say(); });"
    "</script>";

// The number the page's title gives before `word` ("3 clicks"), 0 for none.
int TitleCount(const CExplorer1& view, const QString& word)
{
    const QRegularExpressionMatch match = QRegularExpression("(\\d+) " + word).match(view.title());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void Send(QWidget& widget, QEvent&& event) { QApplication::sendEvent(&widget, &event); }

void MoveMouse(QWidget& input, QPoint to)
{
    Send(input, QMouseEvent(QEvent::MouseMove, to, input.mapToGlobal(to), Qt::NoButton, Qt::NoButton, {}));
}

// Moves the mouse over the link `name` at `at` until the page says so: input
// reaches the page, and a move starts nothing. Then one press on it, which
// the page says it had (in a title that a page the link loads may replace).
bool ClickOnce(CExplorer1& view, const QString& name, QPoint at)
{
    QWidget& input = *view.focusProxy();
    QTimer moves;
    // A move to where the mouse already is may not be passed on.
    QObject::connect(&moves, &QTimer::timeout,
                     [&input, at, shift = 0]() mutable { MoveMouse(input, at + QPoint(shift ^= 1, 0)); });
    moves.start(100);
    if (!QTest::qWaitFor([&] { return view.title().startsWith(name + " under the mouse;"); }, kHangGuardMs))
        return false;
    moves.stop();
    const QString pressed = QStringLiteral("; %1 pressed, %2 presses").arg(name).arg(TitleCount(view, "presses") + 1);
    bool said = false;
    QObject receiver;
    QObject::connect(&view, &QWebEngineView::titleChanged, &receiver,
                     [&](const QString& title) { said = said || title.endsWith(pressed); });
    QTest::mouseClick(&input, Qt::LeftButton, {}, at);
    return QTest::qWaitFor([&] { return said; }, kHangGuardMs);
}

// The page's navigations that have ended, by address. A navigation to an
// outside scheme ends once the page has answered whether it opens.
class EndedNavigations final {
public:
    explicit EndedNavigations(QWebEnginePage& page)
    {
        QObject::connect(&page, &QWebEnginePage::loadingChanged, &m_receiver,
                         [this](const QWebEngineLoadingInfo& info) {
                             if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                                 m_ended.push_back(info.url());
                         });
    }

    bool WaitFor(const std::string& address, int count = 1) const
    {
        const QUrl url(QString::fromStdString(address));
        return QTest::qWaitFor([&] { return std::count(m_ended.begin(), m_ended.end(), url) >= count; }, kHangGuardMs);
    }

private:
    QObject m_receiver;
    std::vector<QUrl> m_ended;
};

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
    Load(view, "file://" + (dir / "unasked.html"));

    // The links one below the other, each a third of the page, on one page:
    // a page loaded next could be left again by a click still on its way.
    std::string body = kPointerScript;
    for (const Link& link : links)
        body += "<a href='" + link.href + "' style='display:block;height:33vh'>" + link.name + "</a>";
    WriteFile(dir / "links.html", PageHtml(body));
    Load(view, "file://" + (dir / "links.html"));
    std::vector<std::string> clicked;
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        const QPoint middle(view.width() / 2, view.height() * (2 * static_cast<int>(clicked.size()) + 1) / 6);
        ASSERT_TRUE(ClickOnce(view, QString::fromUtf8(link.name), middle)) << view.title().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(link.href); }, kHangGuardMs))
            << "the desktop's opener never got it; its runs:" << RunsSaid();
        clicked.push_back(link.href);
    }
    ASSERT_TRUE(EveryStartRecorded()) << log.all();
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
    std::string body = kPointerScript +
                       "<script>var made = 0, loaded = 0;"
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
    Load(view, "file://" + (dir / "frames.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.title() == "frames made"; }, kHangGuardMs))
        << view.title().toStdString();

    ASSERT_TRUE(ClickOnce(view, "engine", QPoint(view.width() / 2, view.height() * 30 / 100)))
        << view.title().toStdString();
    ASSERT_TRUE(ClickOnce(view, "mail", QPoint(view.width() / 2, view.height() * 70 / 100)))
        << view.title().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opened(mail); }, kHangGuardMs))
        << "the desktop's opener never got it; its runs:" << RunsSaid();
    // Every run is the clicked link's: none for the frames or the engine's own link.
    ASSERT_TRUE(EveryStartRecorded()) << log.all();
    ExpectOpenedAsFound({mail});
}

// How the window system repeats a key held down: presses marked as
// repeats, or (X, when the toolkit did not have both at hand to tell) a
// release and a press of the same time, unmarked.
enum class Repeats { Marked, AsReleaseAndPress };

// A key held down on a focused link or button repeats its press; its
// element's outside address opens once however often the key repeats. The
// repeats are made here one by one, each once the page has had the one
// before and the navigation of each click it made has ended.
TEST_F(ExternalLinksTest, AKeyHeldDownOnALinkOrButtonOpensItOnce)
{
    struct Held {
        const char* id;
        Qt::Key key;
        const char* text;
        Repeats repeats;
        std::string target;
    };
    // Enter clicks a link on its first press only, a button on each press;
    // Space clicks a button on each release.
    const Held cases[] = {
        {"link", Qt::Key_Return, "\r", Repeats::AsReleaseAndPress, "mailto:held-link@example.org"},
        {"enter", Qt::Key_Return, "\r", Repeats::Marked, "mailto:held-enter@example.org"},
        {"space", Qt::Key_Space, " ", Repeats::AsReleaseAndPress, "mailto:held-space@example.org"},
    };
    constexpr int kRepeats = 5;
    // The title counts the focused element's clicks and says where the mouse
    // moved last: a move is handled after every key event sent before it.
    std::string body =
        "<script>var clicks = 0, x = 0;"
        "function say() { document.title = clicks + ' clicks, moved to ' + x; }"
        "function focusOn(id) { clicks = 0; document.getElementById(id).focus(); document.title = id + ' focused'; }"
        "document.addEventListener('click', function() { ++clicks; say(); });"
        "document.addEventListener('mousemove', function(e) { x = e.clientX; say(); });"
        "</script>"
        "<a id='link' href='" +
        cases[0].target + "'>link</a>";
    for (const Held& button : {cases[1], cases[2]})
        body += std::string("<button id='") + button.id + "' onclick=\"location.href = '" + button.target + "'\">" +
                button.id + "</button>";
    // A page of the web, as the windows show: a local file's link takes the
    // focus off itself once it is clicked.
    LocalPageServer server;
    server.Serve("/held", "200 OK", "Content-Type: text/html\r\n", PageHtml(body));
    CExplorer1 view(nullptr);
    view.resize(640, 480);
    view.show();
    EndedNavigations ended(*view.page());
    Load(view, server.Url("/held"));
    QWidget& input = *view.focusProxy();
    int x = 0;
    // The window system's time of the key events, in milliseconds.
    quint64 time = 0;

    std::vector<std::string> targets;
    for (const Held& held : cases) {
        SCOPED_TRACE(held.id);
        const QString id = QString::fromUtf8(held.id);
        view.page()->runJavaScript(QStringLiteral("focusOn('%1')").arg(id));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.title() == id + " focused"; }, kHangGuardMs));
        const int handedOut = HandedOut();
        const auto send = [&](QEvent::Type type, bool autoRepeat) {
            QKeyEvent event(type, held.key, Qt::NoModifier, QString::fromUtf8(held.text), autoRepeat);
            event.setTimestamp(time);
            QApplication::sendEvent(&input, &event);
        };
        // Waits until the page has had the key events sent so far and the
        // navigation of each click they made has ended.
        const auto handled = [&] {
            x = x % (view.width() - 1) + 1;
            MoveMouse(input, QPoint(x, view.height() - 10));
            return QTest::qWaitFor([&] { return view.title().endsWith(QStringLiteral("moved to %1").arg(x)); },
                                   kHangGuardMs) &&
                   ended.WaitFor(held.target, TitleCount(view, "clicks"));
        };
        time += 1000;
        send(QEvent::KeyPress, false);
        ASSERT_TRUE(handled()) << view.title().toStdString();
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            time += 40;
            if (held.repeats == Repeats::AsReleaseAndPress) send(QEvent::KeyRelease, false);
            send(QEvent::KeyPress, held.repeats == Repeats::Marked);
            ASSERT_TRUE(handled()) << view.title().toStdString();
        }
        time += 40;
        send(QEvent::KeyRelease, false);
        ASSERT_TRUE(handled()) << view.title().toStdString();
        ASSERT_GE(TitleCount(view, "clicks"), 1) << view.title().toStdString();
        EXPECT_EQ(HandedOut() - handedOut, 1) << view.title().toStdString() << "\n" << log.all();
        targets.push_back(held.target);
    }
    ASSERT_TRUE(EveryStartRecorded()) << log.all();
    ExpectOpenedAsFound(targets);
}

// A clicked link whose server answers late, sending it on to an outside
// address, opens that address once: the press is the navigation's, however
// long the server takes. Once a clicked page has come, the press is spent: a
// key that is no press, on which the page goes to an outside address, opens
// nothing.
TEST_F(ExternalLinksTest, AClickedLinkSentOnToAnOutsideSchemeOpensOnceHoweverLateTheServerAnswers)
{
    const std::string late = "mailto:late@example.org";
    const std::string typed = "mailto:typed@example.org";
    LocalPageServer server;
    // Answered later than a press is kept waiting for the navigation it starts.
    server.Serve("/late", "302 Found", "Location: " + late + "\r\n", "", std::chrono::seconds(12));
    server.Serve("/came", "200 OK", "Content-Type: text/html\r\n",
                 PageHtml("<script>document.title = 'came'; document.addEventListener('keydown', function() {"
                          " location.href = '" +
                          typed + "'; });</script>came"));
    server.Serve("/links", "200 OK", "Content-Type: text/html\r\n",
                 PageHtml(kPointerScript + "<a href='/late' style='display:block;height:50vh'>late</a>" +
                          "<a href='/came' style='display:block;height:50vh'>came</a>"));
    CExplorer1 view(nullptr);
    view.resize(640, 480);
    view.show();
    EndedNavigations ended(*view.page());
    Load(view, server.Url("/links"));

    ASSERT_TRUE(ClickOnce(view, "late", QPoint(view.width() / 2, view.height() / 4))) << view.title().toStdString();
    ASSERT_TRUE(ended.WaitFor(late));
    EXPECT_EQ(HandedOut(), 1) << log.all();

    ASSERT_TRUE(ClickOnce(view, "came", QPoint(view.width() / 2, view.height() * 3 / 4))) << view.title().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.title() == "came"; }, kHangGuardMs)) << view.title().toStdString();
    const int handedOut = HandedOut();
    Send(*view.focusProxy(), QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    Send(*view.focusProxy(), QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
    ASSERT_TRUE(ended.WaitFor(typed));
    EXPECT_EQ(HandedOut(), handedOut) << log.all();

    ASSERT_TRUE(EveryStartRecorded()) << log.all();
    ExpectOpenedAsFound({late});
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
    Load(view, "file://" + (dir / "page.html"));
    ASSERT_NE(std::getenv("force_s3tc_enable"), nullptr) << "the engine no longer sets it: the test shows nothing";
    ASSERT_TRUE(OpenUrlWithDesktop(QUrl("https://example.org/")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.Ran(); }, kHangGuardMs));
    ExpectOpenedAsFound({"https://example.org/"});
    const OpenerRun run = opener.Recorded().front();
    EXPECT_EQ(run.environment.count("force_s3tc_enable"), 0u) << run.environment.at("force_s3tc_enable");
}
