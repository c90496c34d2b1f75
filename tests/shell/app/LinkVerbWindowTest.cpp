// A link verb reaches the running program over the instance socket, and what
// it opens (Preferences, a question) runs its own event loop. The second
// process may end at any moment meanwhile: at once (as soon as it has
// confirmed the program's answer), once the window is open, or while a box
// inside it is open. The program shows the verb's window once, goes on, and
// handles the next verb.
#include "core/settings/Folders.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/logic/PreferenceDialogCore.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "preferences/pages/PreferencePage.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/InstanceChannel.h"
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/InstanceMutex.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/NestedLoops.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/shell/app/VerbClient.h"
#include "tests/support/HangGuard.h"
#include "tests/support/StandInKeyring.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <set>

using namespace plenk;
using namespace plenk::test;

namespace {

enum class ClientEnds { AtOnce, AfterTheWindowOpened, WhileABoxInItIsOpen };

struct VerbCase {
    const char* verb;
    ClientEnds ends;
    const char* name;
};

const char kLogInQuestion[] = "You need to be logged in to Check For Downloads\nWould you like to log in now?";
const char kSaveQuestion[] = "The data has been changed. Do you want to save the changes?";

template <typename T>
T* VisibleTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible()) return window;
    return nullptr;
}

// Preferences shown with its pages made: it reads its settings (the
// keyring's among them, which may wait) as it shows.
bool PreferencesReady()
{
    const CPreferenceDlg* preferences = VisibleTopLevel<CPreferenceDlg>();
    return preferences && preferences->Page(kPageDownload) != nullptr;
}

// Steps run in turn from a timer, each once its condition holds: the windows
// under test run their own loops, so the test acts from inside them.
class Script final {
public:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    explicit Script(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(20);
    }
    bool Done() const { return m_next == m_steps.size(); }
    size_t Next() const { return m_next; }

private:
    void Tick()
    {
        if (Done() || !m_steps[m_next].ready()) return;
        // Acted from a timer of its own: an act may open a loop (a click on
        // SAVE asks a question), and the next step runs from inside it.
        QTimer::singleShot(0, m_steps[m_next++].act);
    }
    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
};

class LinkVerbWindow : public SessionWindowTest<HttpLoginPage> {
protected:
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        // Freed memory is overwritten, so that a return into an object deleted
        // beneath a window's loop ends the test instead of going unnoticed.
        mallopt(M_PERTURB, 0xA5);
        // The boxes are answered by the script, at the moment it chooses.
        m_user.reset();
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        std::string error;
        ASSERT_TRUE(PrepareRuntimeFolder(m_folder, error)) << error;
        // Held as the running program holds it: a second process sends its verb.
        ASSERT_TRUE(m_lock.TryCreate(m_folder + "/" + kInstanceName + ".lock"));
        CreateWindow();
        // Wired as the program wires its own instance socket.
        m_server = std::make_unique<InstanceServer>(m_folder + "/" + kInstanceName, [this](unsigned message) {
            m_handled.push_back(message);
            if (m_window) m_window->HandleMessage(message);
        });
        ASSERT_TRUE(m_server->Listen());
        m_seen = std::make_unique<QTimer>();
        QObject::connect(m_seen.get(), &QTimer::timeout, [this] {
            if (auto* preferences = VisibleTopLevel<CPreferenceDlg>()) m_preferences.insert(preferences);
        });
        m_seen->start(10);
    }
    void TearDown() override
    {
        m_seen.reset();
        m_server.reset();
        SessionWindowTest::TearDown();
        unsetenv("XDG_RUNTIME_DIR");
    }

    // A second process's end: sends the verb's line and confirms the answer.
    std::unique_ptr<VerbClient> SendVerb(const char* verb)
    {
        return std::make_unique<VerbClient>(m_folder + "/" + kInstanceName, QByteArray(verb) + "\n");
    }
    // Ends a client once it has confirmed its verb, as the second process
    // ends, and waits (from within whatever loop runs now) until the running
    // program has seen it go.
    void EndClient(std::unique_ptr<VerbClient>& client)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->Confirmed(); }, kHangGuardMs));
        client->Abort();
        client.reset();
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_server->OpenConnections() == 0; }, kHangGuardMs));
    }

    TempDir m_runtime;
    std::string m_folder;
    Mutex m_lock;
    std::unique_ptr<InstanceServer> m_server;
    std::unique_ptr<QTimer> m_seen;
    std::set<CPreferenceDlg*> m_preferences;  // every Preferences window shown
    std::vector<unsigned> m_handled;
    std::vector<std::string> m_boxes;
};

class LinkVerbWindowTest : public LinkVerbWindow, public ::testing::WithParamInterface<VerbCase> {};

// The steps that take Preferences opened by the verb to its end: with a
// question box (a changed page saved), or closed as it opened.
std::vector<Script::Step> PreferencesSteps(bool askAQuestion, const std::function<void()>& onOpened,
                                           const std::function<void()>& onQuestion, std::vector<std::string>& boxes)
{
    std::vector<Script::Step> steps;
    steps.push_back({[] { return PreferencesReady(); }, onOpened});
    if (!askAQuestion) {
        steps.push_back({[] { return true; }, [] { VisibleTopLevel<CPreferenceDlg>()->reject(); }});
        return steps;
    }
    steps.push_back({[] { return true; },
                     [] {
                         CPreferenceDlg* preferences = VisibleTopLevel<CPreferenceDlg>();
                         qobject_cast<QCheckBox*>(FindControl(preferences->Page(kPageDownload), 1064))->click();
                         // SAVE asks whether to save, in a box of its own loop.
                         preferences->OnOK();
                     }});
    steps.push_back({[] { return VisibleTopLevel<CPlenkMessageBoxDlg>() != nullptr; },
                     [onQuestion, &boxes] {
                         onQuestion();
                         CPlenkMessageBoxDlg* box = VisibleTopLevel<CPlenkMessageBoxDlg>();
                         boxes.push_back(BoxTexts(*box).at(0));
                         AnswerBox(*box, true);
                     }});
    return steps;
}

}  // namespace

TEST_P(LinkVerbWindowTest, TheRunningProgramShowsTheVerbsWindowOnceAndGoesOn)
{
    const VerbCase& c = GetParam();
    const bool preferences = std::string(c.verb) == "plenk:openpreferences";
    std::unique_ptr<VerbClient> client = SendVerb(c.verb);
    if (c.ends == ClientEnds::AtOnce) EndClient(client);
    auto endHere = [&](ClientEnds moment) {
        return [&, moment] {
            if (c.ends == moment) EndClient(client);
        };
    };

    std::vector<Script::Step> steps;
    if (preferences) {
        steps = PreferencesSteps(c.ends == ClientEnds::WhileABoxInItIsOpen, endHere(ClientEnds::AfterTheWindowOpened),
                                 endHere(ClientEnds::WhileABoxInItIsOpen), m_boxes);
    } else {
        // Logged off, the check asks first whether to log in: declined.
        steps.push_back({[] { return VisibleTopLevel<CPlenkMessageBoxDlg>() != nullptr; },
                         [&] {
                             endHere(ClientEnds::WhileABoxInItIsOpen)();
                             CPlenkMessageBoxDlg* box = VisibleTopLevel<CPlenkMessageBoxDlg>();
                             m_boxes.push_back(BoxTexts(*box).at(0));
                             AnswerBox(*box, false);
                         }});
    }
    {
        Script script(std::move(steps));
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kHangGuardMs))
            << "stuck before step " << script.Next();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !VisibleTopLevel<CPreferenceDlg>() && !VisibleTopLevel<CPlenkMessageBoxDlg>(); }, kHangGuardMs));
    if (client) EndClient(client);

    const unsigned message = preferences ? WM_OPEN_PREFERENCES : WM_CHECK_FOR_DOWNLOADS;
    EXPECT_EQ(m_handled, std::vector<unsigned>{message});
    EXPECT_EQ(m_preferences.size(), preferences ? 1u : 0u) << "Preferences windows shown";
    if (preferences && c.ends == ClientEnds::WhileABoxInItIsOpen) {
        EXPECT_EQ(m_boxes, std::vector<std::string>{kSaveQuestion});
    } else if (!preferences) {
        EXPECT_EQ(m_boxes, std::vector<std::string>{kLogInQuestion});
    }

    // The program goes on: the next verb is answered and handled.
    Script close({{[] { return VisibleTopLevel<CPreferenceDlg>() || VisibleTopLevel<CPlenkMessageBoxDlg>(); },
                   [] {
                       if (auto* box = VisibleTopLevel<CPlenkMessageBoxDlg>())
                           AnswerBox(*box, false);
                       else
                           VisibleTopLevel<CPreferenceDlg>()->reject();
                   }}});
    std::unique_ptr<VerbClient> next = SendVerb(c.verb);
    ASSERT_TRUE(QTest::qWaitFor([&] { return close.Done() && m_handled.size() == 2; }, kHangGuardMs));
    EXPECT_TRUE(next->Confirmed());
    EXPECT_EQ(m_handled, (std::vector<unsigned>{message, message}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryVerbAndMoment, LinkVerbWindowTest,
    ::testing::Values(
        VerbCase{"plenk:openpreferences", ClientEnds::AtOnce, "PreferencesClientGoneAtOnce"},
        VerbCase{"plenk:openpreferences", ClientEnds::AfterTheWindowOpened, "PreferencesClientGoneOnceOpen"},
        VerbCase{"plenk:openpreferences", ClientEnds::WhileABoxInItIsOpen, "PreferencesClientGoneDuringItsQuestion"},
        VerbCase{"plenk:plenkdownload", ClientEnds::AtOnce, "DownloadCheckClientGoneAtOnce"},
        VerbCase{"plenk:plenkdownload", ClientEnds::WhileABoxInItIsOpen, "DownloadCheckClientGoneDuringItsQuestion"}),
    [](const ::testing::TestParamInfo<VerbCase>& info) { return std::string(info.param.name); });

// The running program reads a bounded number of connections at once, and
// hangs up on more. A window or a box that stays open must not use that
// bound up: connections it answered, refused or saw hang up no longer count,
// and their sockets go while the window stays open. So with more clients of
// every kind than the bound, a second process's verb still gets through (it
// tries again while it is refused) and is handled once; every verb client
// that was answered was handled, and no other.
namespace {

enum class OpenWhile { Preferences, ItsSaveQuestion, TheKeyringsPrompt };

struct CrowdCase {
    OpenWhile open;
    const char* name;
};

// The program's keyring, reached over a bus of the test's own, and its waits
// counted as nested loops as the program counts them.
class LinkVerbWindowWithKeyring : public WithStandInKeyring<LinkVerbWindow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_keyring->Ready()) << "no stand-in keyring: " << s_keyring->Said();
        CountKeyringWaitsAsNestedLoops();
        LinkVerbWindow::SetUp();
    }
    void TearDown() override
    {
        LinkVerbWindow::TearDown();
        StandInKeyring::Control("ReleaseAnswers");
        StandInKeyring::Control("AnswerPrompts");
        platform::SetKeyringWaitScope({});
    }
};

class ClientsBeyondTheBound : public LinkVerbWindowWithKeyring, public ::testing::WithParamInterface<CrowdCase> {
protected:
    // Silent ones, half a line, verbs, lines that are no verb, and clients
    // that hang up at once: 8 of each, 40 in all, five times the bound.
    void ConnectTheCrowd()
    {
        m_socketsBefore = int(m_server->findChildren<QLocalSocket*>().size());
        const QString path = QString::fromStdString(m_folder + "/" + kInstanceName);
        auto connectOne = [&](const QByteArray& says) {
            auto client = std::make_unique<QLocalSocket>();
            client->connectToServer(path);
            EXPECT_TRUE(client->waitForConnected(kHangGuardMs));
            if (!says.isEmpty()) {
                client->write(says);
                client->flush();
            }
            return client;
        };
        // In turns, so that every sort is among those the program reads first.
        const std::vector<QByteArray> notVerbs = {"GET / HTTP/1.0\n",
                                                  "\n",
                                                  "plenk:plenkdownload --evil\n",
                                                  QByteArray("\x01\xff\x00\n", 4),
                                                  "PLENK:OPENPREFERENCES EXTRA\n",
                                                  QByteArray(100, 'x'),
                                                  "plenk:openpreferences\r\n",
                                                  "plenk:plenkdownload plenk:openpreferences\n"};
        for (const QByteArray& notAVerb : notVerbs) {
            m_crowd.push_back(connectOne({}));
            m_crowd.push_back(connectOne("plenk:plenk"));
            m_verbClients.push_back(
                std::make_unique<VerbClient>(m_folder + "/" + kInstanceName, QByteArray("plenk:openpreferences\n")));
            m_crowd.push_back(connectOne(notAVerb));
            connectOne({})->abort();
        }
    }
    void StartTheSecondProcess()
    {
        m_second.setProcessChannelMode(QProcess::SeparateChannels);
        m_second.start(QStringLiteral(PLENK_BINARY_DIR "/bin/PLENKAPP"), {QStringLiteral("plenk:plenkdownload")});
    }
    // Of the sockets made since the crowd came, only those the program still
    // reads are held, and the one whose verb opened the box open now: Qt
    // carries out a deletion asked for beneath a loop once that loop is over.
    bool NoEndedSocketOfTheCrowdIsHeld() const
    {
        const int sockets = int(m_server->findChildren<QLocalSocket*>().size()) - m_socketsBefore;
        m_heldSeen = std::max(m_heldSeen, sockets);
        return sockets <= m_server->OpenConnections() + 1;
    }

    std::vector<std::unique_ptr<QLocalSocket>> m_crowd;
    std::vector<std::unique_ptr<VerbClient>> m_verbClients;
    QProcess m_second;
    int m_socketsBefore = 0;
    mutable int m_heldSeen = 0;
};

CPlenkMessageBoxDlg* VisibleBoxSaying(const std::string& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<CPlenkMessageBoxDlg*>(widget);
            box && box->isVisible() && BoxTexts(*box).at(0) == text)
            return box;
    return nullptr;
}

}  // namespace

TEST_P(ClientsBeyondTheBound, AVerbStillGetsThroughAndIsHandledOnce)
{
    const CrowdCase& c = GetParam();
    std::unique_ptr<VerbClient> opener = SendVerb("plenk:openpreferences");
    bool releasedWhileOpen = false;
    auto crowdThenVerb = [this] {
        ConnectTheCrowd();
        StartTheSecondProcess();
    };

    std::vector<Script::Step> steps;
    bool keyringWriteReturned = false;
    if (c.open == OpenWhile::Preferences) {
        steps.push_back({[] { return PreferencesReady(); }, crowdThenVerb});
    } else if (c.open == OpenWhile::TheKeyringsPrompt) {
        // A password's write into the locked keyring waits for its prompt,
        // inside Preferences, as a save of a password does.
        steps.push_back({[] { return PreferencesReady(); },
                         [&] {
                             StandInKeyring::Control("Lock");
                             EXPECT_EQ(platform::MakeKeyringSecretStore()->Write("auto_login_password", "Secret"), platform::SecretWrite::Done);
                             keyringWriteReturned = true;
                         }});
        steps.push_back({[] { return StandInKeyring::Count("ShownPrompts") > 0; }, crowdThenVerb});
    } else {
        steps = PreferencesSteps(
            true, [] {}, crowdThenVerb, m_boxes);
        steps.pop_back();  // the save question is answered last, below
        steps.push_back({[] { return VisibleBoxSaying(kSaveQuestion) != nullptr; },
                         [&] {
                             m_boxes.push_back(kSaveQuestion);
                             crowdThenVerb();
                         }});
    }
    // The verb's question comes while the window (and its box) stays open.
    // Should it never come, the windows are closed all the same once the
    // second process has long ended, and the checks below say what is missing.
    QDeadlineTimer questionGuard(QDeadlineTimer::Forever);
    steps.push_back({[&] {
                         if (m_second.state() == QProcess::NotRunning && questionGuard.isForever())
                             questionGuard.setRemainingTime(kHangGuardMs);
                         return VisibleBoxSaying(kLogInQuestion) != nullptr || questionGuard.hasExpired();
                     },
                     [&] {
                         releasedWhileOpen =
                             QTest::qWaitFor([&] { return NoEndedSocketOfTheCrowdIsHeld(); }, kHangGuardMs);
                         if (CPlenkMessageBoxDlg* question = VisibleBoxSaying(kLogInQuestion)) {
                             m_boxes.push_back(kLogInQuestion);
                             AnswerBox(*question, false);
                         }
                     }});
    steps.push_back({[&] { return m_second.state() == QProcess::NotRunning && !VisibleBoxSaying(kLogInQuestion); },
                     [&] {
                         if (CPlenkMessageBoxDlg* save = VisibleBoxSaying(kSaveQuestion))
                             AnswerBox(*save, true);
                         else if (c.open == OpenWhile::TheKeyringsPrompt)
                             StandInKeyring::Control("AnswerPrompts");
                         else
                             VisibleTopLevel<CPreferenceDlg>()->reject();
                     }});
    if (c.open == OpenWhile::TheKeyringsPrompt)
        steps.push_back({[&] { return keyringWriteReturned; }, [] { VisibleTopLevel<CPreferenceDlg>()->reject(); }});
    {
        Script script(std::move(steps));
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kHangGuardMs))
            << "stuck before step " << script.Next()
            << "; the second process said: " << m_second.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !VisibleTopLevel<CPreferenceDlg>() && !VisibleTopLevel<CPlenkMessageBoxDlg>(); }, kHangGuardMs));

    EXPECT_EQ(m_second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_second.exitCode(), 0) << m_second.readAllStandardError().toStdString();
    EXPECT_TRUE(releasedWhileOpen) << "sockets held while the window was open: " << m_heldSeen;
    EXPECT_EQ(m_preferences.size(), 1u) << "Preferences windows shown";
    std::vector<std::string> expectedBoxes{kLogInQuestion};
    if (c.open == OpenWhile::ItsSaveQuestion) expectedBoxes.insert(expectedBoxes.begin(), kSaveQuestion);
    EXPECT_EQ(m_boxes, expectedBoxes);

    // A verb client either confirmed its answer, and its verb was handled, or
    // was hung up on unanswered; the download check came from the second
    // process alone.
    int confirmed = 0;
    for (auto& client : m_verbClients) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->Confirmed() || client->Ended(); }, kHangGuardMs));
        confirmed += client->Confirmed();
    }
    auto preferencesVerbs = [this] { return std::count(m_handled.begin(), m_handled.end(), WM_OPEN_PREFERENCES); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return preferencesVerbs() >= 1 + confirmed; }, kHangGuardMs));
    EXPECT_EQ(preferencesVerbs(), 1 + confirmed);
    EXPECT_EQ(std::count(m_handled.begin(), m_handled.end(), unsigned(WM_CHECK_FOR_DOWNLOADS)), 1);
    EXPECT_EQ(m_handled.size(), size_t(2 + confirmed));
}

INSTANTIATE_TEST_SUITE_P(WhileAWindowIsOpen, ClientsBeyondTheBound,
                         ::testing::Values(CrowdCase{OpenWhile::Preferences, "PreferencesOpen"},
                                           CrowdCase{OpenWhile::ItsSaveQuestion, "ItsSaveQuestionOpen"},
                                           CrowdCase{OpenWhile::TheKeyringsPrompt, "TheKeyringsPromptWaiting"}),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

// Preferences reads its settings, the keyring's passwords among them, as it
// shows; the keyring may keep that read waiting (its unlock prompt) while
// the window stands there without its pages. What the user does meanwhile
// (Enter, SAVE, Escape, the window's close) neither reaches pages that are
// not there nor ends a modal run that has not begun: keys and clicks are not
// taken, and a close is carried out once the window is whole.
namespace {

enum class Meanwhile { PressesEnter, ClicksSave, PressesEscape, ClosesTheWindow };

struct WaitingReadCase {
    Meanwhile does;
    bool ends;
    const char* name;
};

class PreferencesWhileTheKeyringReadWaits : public LinkVerbWindowWithKeyring,
                                            public ::testing::WithParamInterface<WaitingReadCase> {};

}  // namespace

TEST_P(PreferencesWhileTheKeyringReadWaits, TheUsersInputWaitsForTheWholeWindow)
{
    const WaitingReadCase& c = GetParam();
    const std::string settingsBefore = ReadFile(SettingsFilePath(m_home.path()));
    StandInKeyring::Control("HoldAnswers");
    std::unique_ptr<VerbClient> opener = SendVerb("plenk:openpreferences");
    bool acted = false;
    Script script({{[] {
                        return VisibleTopLevel<CPreferenceDlg>() && !PreferencesReady() &&
                               StandInKeyring::Count("HeldAnswers") > 0;
                    },
                    [&] {
                        CPreferenceDlg* preferences = VisibleTopLevel<CPreferenceDlg>();
                        switch (c.does) {
                            case Meanwhile::PressesEnter:
                                QTest::keyClick(preferences, Qt::Key_Return);
                                break;
                            case Meanwhile::ClicksSave:
                                QTest::mouseClick(FindControl(preferences, kIdOk), Qt::LeftButton);
                                break;
                            case Meanwhile::PressesEscape:
                                QTest::keyClick(preferences, Qt::Key_Escape);
                                break;
                            case Meanwhile::ClosesTheWindow:
                                preferences->close();
                                break;
                        }
                        acted = true;
                        StandInKeyring::Control("ReleaseAnswers");
                    }},
                   {[] { return PreferencesReady() || !VisibleTopLevel<CPreferenceDlg>(); },
                    [&] {
                        if (!c.ends) {
                            EXPECT_TRUE(PreferencesReady()) << "still open once whole";
                            VisibleTopLevel<CPreferenceDlg>()->reject();
                        }
                    }}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kHangGuardMs)) << "stuck before step " << script.Next();
    ASSERT_TRUE(QTest::qWaitFor([] { return !VisibleTopLevel<CPreferenceDlg>(); }, kHangGuardMs));
    EXPECT_TRUE(acted);
    EXPECT_EQ(ReadFile(SettingsFilePath(m_home.path())), settingsBefore) << "nothing was saved";

    // Its modal run has ended: the next verb opens Preferences again.
    Script again({{[] { return PreferencesReady(); }, [] { VisibleTopLevel<CPreferenceDlg>()->reject(); }}});
    std::unique_ptr<VerbClient> next = SendVerb("plenk:openpreferences");
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.Done(); }, kHangGuardMs)) << "Preferences did not open again";
    EXPECT_TRUE(QTest::qWaitFor([] { return !VisibleTopLevel<CPreferenceDlg>(); }, kHangGuardMs));
}

INSTANTIATE_TEST_SUITE_P(EveryInput, PreferencesWhileTheKeyringReadWaits,
                         ::testing::Values(WaitingReadCase{Meanwhile::PressesEnter, false, "Enter"},
                                           WaitingReadCase{Meanwhile::ClicksSave, false, "Save"},
                                           WaitingReadCase{Meanwhile::PressesEscape, false, "Escape"},
                                           WaitingReadCase{Meanwhile::ClosesTheWindow, true, "Close"}),
                         [](const ::testing::TestParamInfo<WaitingReadCase>& info) {
                             return std::string(info.param.name);
                         });
