// A keyring that answers only after the store has given up waiting: the
// give-up fails that read or write, and the late answer finds its job still
// there and changes nothing. A locked keyring whose unlock prompt a person
// answers late is no such keyring: the wait goes on for the person.
#include "platform/secrets/SecretStore.h"
#include "shell/widgets/NestedLoops.h"
#include "tests/support/HangGuard.h"
#include "tests/support/PollUntil.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/StandInKeyring.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace plenk;
using namespace std::chrono_literals;
using platform::MakeKeyringSecretStore;
using platform::SecretStore;

namespace {

// Long enough for the stand-in to answer the calls it does not hold on a busy machine.
constexpr std::chrono::milliseconds kGiveUp = 3s;

// The stand-in keyring on a bus of its own, for the whole program.
class LateKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_keyring = new test::StandInKeyring;
        // Something to read after each late answer.
        s_ready = s_keyring->Ready() && (MakeKeyringSecretStore(kGiveUp)->Write("proxy_pwd", "OldSecret") == platform::SecretWrite::Done);
    }

    static void TearDownTestSuite()
    {
        delete s_keyring;
        s_keyring = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(s_ready) << "no stand-in keyring: " << s_keyring->Said(); }

    static QDBusMessage Control(const char* method) { return test::StandInKeyring::Control(method); }
    static unsigned HeldAnswers() { return test::StandInKeyring::Count("HeldAnswers"); }

    // Lets the held answers go; a keyring job runs only once the one before
    // it has ended, so the read that follows comes after the late answers.
    static void ReleaseAndReadAgain()
    {
        Control("ReleaseAnswers");
        EXPECT_EQ(MakeKeyringSecretStore(kGiveUp)->Read("proxy_pwd").Value(), "OldSecret");
    }

    static inline test::StandInKeyring* s_keyring = nullptr;
    static inline bool s_ready = false;
};

struct LateCall {
    const char* name;
    bool probed;  // the store has found its keyring before the call
    std::function<bool(SecretStore&)> call;
};

const LateCall kLateCalls[] = {
    {"the keyring probe", false, [](SecretStore& store) { return store.HasKeyring(); }},
    {"a read", true, [](SecretStore& store) { return !store.Read("proxy_pwd").Failed(); }},
    {"a write", true, [](SecretStore& store) { return (store.Write("auto_login_password", "NewSecret") == platform::SecretWrite::Done); }},
    {"a removal", true, [](SecretStore& store) { return (store.Write("proxy_conf_pwd", "") == platform::SecretWrite::Done); }},
};

}  // namespace

TEST_F(LateKeyring, AnAnswerAfterTheGiveUpFailsThatCallAndEndsNothing)
{
    for (const LateCall& late : kLateCalls) {
        SCOPED_TRACE(late.name);
        const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
        if (late.probed) {
            ASSERT_TRUE(store->HasKeyring());
        }
        Control("HoldAnswers");
        EXPECT_FALSE(late.call(*store));
        EXPECT_GE(HeldAnswers(), 1u) << "the keyring answered in time";
        ReleaseAndReadAgain();
    }
}

TEST_F(LateKeyring, AnEndingGivesUpTheWaitForTheKeyring)
{
    CountKeyringWaitsAsNestedLoops();
    // Only the ending ends this wait.
    const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(1h);
    ASSERT_TRUE(store->HasKeyring());
    Control("HoldAnswers");
    std::vector<std::string> events;
    QObject context;
    // The ending comes once the keyring holds the write's call.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &context, [&] {
        if (HeldAnswers() == 0) return;
        watch.stop();
        events.push_back("open loops: " + std::to_string(OpenNestedLoops()));
        CloseNestedLoopsThen(context, [&] { events.push_back("ending"); });
    });
    watch.start(10);
    events.push_back((store->Write("auto_login_password", "NewSecret") == platform::SecretWrite::Done) ? "written" : "not written");
    EXPECT_TRUE(test::PollUntil(
        [&] {
            QCoreApplication::processEvents();
            return events.size() == 3;
        },
        120s));
    EXPECT_EQ(events, (std::vector<std::string>{"open loops: 1", "not written", "ending"}));
    EXPECT_GE(HeldAnswers(), 1u) << "the keyring answered";
    ReleaseAndReadAgain();
    platform::SetKeyringWaitScope({});
}

// The write's new item waits for a prompt that the keyring shows to a person:
// the unlock prompt of a locked keyring, or a new desktop user's "Choose
// password for new keyring". However long after the give-up the person
// answers, the write waits for it and succeeds; an ending during the prompt
// still ends the wait.
TEST_F(LateKeyring, AWriteWaitsPastTheGiveUpForTheKeyringsPromptAndAnEndingStillEndsIt)
{
    CountKeyringWaitsAsNestedLoops();
    const struct {
        const char* name;
        const char* prompting;  // what makes the keyring ask the person
        bool ending;            // else the person answers
        bool written;
    } cases[] = {{"the person unlocks after the give-up", "Lock", false, true},
                 {"an ending while the unlock prompt is up", "Lock", true, false},
                 {"the person makes the first keyring after the give-up", "ForgetKeyring", false, true},
                 {"an ending while the new keyring's prompt is up", "ForgetKeyring", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
        ASSERT_TRUE(store->HasKeyring());
        Control(c.prompting);
        bool pastTheGiveUp = false;
        platform::SetKeyringPromptNotice([&] { pastTheGiveUp = true; });
        bool ended = false;
        QObject context;
        // The person (or the ending) comes once the give-up fell while the prompt is up.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &context, [&] {
            if (!pastTheGiveUp || Control("ShownPrompts").arguments().value(0).toUInt() == 0) return;
            watch.stop();
            if (c.ending)
                CloseNestedLoopsThen(context, [&] { ended = true; });
            else
                Control("AnswerPrompts");
        });
        watch.start(10);
        // Only guards a hang: the verdict rests on the notice and the outcome.
        QTimer::singleShot(test::kHangGuardMs, &context, [] { Control("AnswerPrompts"); });
        EXPECT_EQ((store->Write("auto_login_password", "PromptSecret") == platform::SecretWrite::Done), c.written);
        EXPECT_TRUE(pastTheGiveUp) << "the give-up fell on the prompt";
        if (c.ending) {
            EXPECT_TRUE(test::PollUntil(
                [&] {
                    QCoreApplication::processEvents();
                    return ended;
                },
                120s));
        }
        Control("AnswerPrompts");
        if (c.written) {
            EXPECT_EQ(MakeKeyringSecretStore(kGiveUp)->Read("auto_login_password").Value(), "PromptSecret");
        }
        platform::SetKeyringPromptNotice({});
        // What the other cases read, should a forgotten keyring have lost it.
        EXPECT_EQ(MakeKeyringSecretStore(kGiveUp)->Write("proxy_pwd", "OldSecret"), platform::SecretWrite::Done);
    }
    platform::SetKeyringWaitScope({});
}

// A keyring that answers every call with an error (a locked keyring whose
// unlock was refused can) is there and failed, whether it failed from the
// store's first call or once found: each read fails rather than read as no
// password, nothing is written, and once it answers again the same store
// reads the passwords.
TEST_F(LateKeyring, AKeyringAnsweringWithErrorsIsThereAndEachReadFails)
{
    for (const bool probed : {false, true}) {
        SCOPED_TRACE(probed ? "failing once found" : "failing from the first call");
        const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
        if (probed) {
            ASSERT_TRUE(store->HasKeyring());
        }
        Control("FailAnswers");
        // Once found, the keyring stays found; its calls fail one by one.
        EXPECT_EQ(store->Presence(),
                  probed ? platform::KeyringPresence::Answering : platform::KeyringPresence::NotAnswering);
        for (int read = 0; read < 2; ++read) {
            const platform::SecretRead failed = store->Read("proxy_pwd");
            EXPECT_TRUE(failed.Failed()) << "read " << read;
            EXPECT_EQ(failed.Value(), std::nullopt);
        }
        EXPECT_NE(store->Write("unwritten_pwd", "NewSecret"), platform::SecretWrite::Done);
        Control("AnswerNormally");
        EXPECT_EQ(store->Presence(), platform::KeyringPresence::Answering);
        EXPECT_EQ(store->Read("proxy_pwd").Value(), "OldSecret");
        EXPECT_EQ(store->Read("unwritten_pwd").Outcome(), platform::SecretReadOutcome::NoEntry)
            << "the failed write stored nothing";
    }
}

// The person dismisses the locked keyring's unlock prompt: the keyring
// library then reports the entry as not found, but the entry is there,
// locked, and the read failed. An entry the keyring does not have at all is
// still none while it is locked.
TEST_F(LateKeyring, ADismissedUnlockPromptIsAFailedReadNotAMissingEntry)
{
    const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
    ASSERT_TRUE(store->HasKeyring());
    Control("Lock");
    QObject context;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, &context, [] {
        if (test::StandInKeyring::Count("ShownPrompts") > 0) Control("DismissPrompts");
    });
    person.start(10);
    const platform::SecretRead dismissed = store->Read("proxy_pwd");
    EXPECT_TRUE(dismissed.Failed()) << "outcome " << static_cast<int>(dismissed.Outcome());
    EXPECT_EQ(store->Read("no_such_password").Outcome(), platform::SecretReadOutcome::NoEntry);
    person.stop();
    Control("AnswerPrompts");
    EXPECT_EQ(store->Read("proxy_pwd").Value(), "OldSecret");
}

// Only a session bus with no Secret Service on it (nothing owns its name,
// nothing would start it) is a session without a keyring; a read there is
// no keyring's word that nothing is stored.
TEST_F(LateKeyring, NoSecretServiceOnTheBusIsASessionWithoutAKeyring)
{
    Control("Vanish");
    const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
    EXPECT_EQ(store->Presence(), platform::KeyringPresence::None);
    EXPECT_EQ(store->Read("proxy_pwd").Outcome(), platform::SecretReadOutcome::NoKeyring);
    EXPECT_NE(store->Write("proxy_pwd", "NewSecret"), platform::SecretWrite::Done);
    Control("Return");
    EXPECT_EQ(MakeKeyringSecretStore(kGiveUp)->Read("proxy_pwd").Value(), "OldSecret");
}

// Within one give-up scope a keyring that gave up once is not waited for
// again: every later call fails at once. The next scope asks again.
TEST_F(LateKeyring, AScopeWaitsOnceForAKeyringThatDoesNotAnswer)
{
    int waits = 0;
    platform::SetKeyringWaitScope([&](std::function<void()>) {
        ++waits;
        return std::shared_ptr<void>();
    });
    for (const bool probed : {false, true}) {
        SCOPED_TRACE(probed ? "held once found" : "held from the first call");
        const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
        if (probed) {
            ASSERT_TRUE(store->HasKeyring());
        }
        Control("HoldAnswers");
        waits = 0;
        {
            const platform::KeyringGiveUpScope load;
            for (const char* key : {"proxy_pwd", "proxy_conf_pwd", "auto_login_password"})
                EXPECT_TRUE(store->Read(key).Failed()) << key;
            EXPECT_NE(store->Write("proxy_pwd", "NewSecret"), platform::SecretWrite::Done);
        }
        EXPECT_EQ(waits, 1);
        ReleaseAndReadAgain();
        const platform::KeyringGiveUpScope next;
        EXPECT_EQ(store->Read("proxy_pwd").Value(), "OldSecret");
    }
    platform::SetKeyringWaitScope({});
}

// The bus says there is no Secret Service only for the moment it is asked:
// a keyring that comes back (or starts after the program) is found by the
// same store at its next call, and takes the passwords.
TEST_F(LateKeyring, AKeyringThatComesBackIsFoundByTheSameStore)
{
    Control("Vanish");
    const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
    EXPECT_EQ(store->Presence(), platform::KeyringPresence::None);
    EXPECT_EQ(store->Read("proxy_pwd").Outcome(), platform::SecretReadOutcome::NoKeyring);
    Control("Return");
    EXPECT_EQ(store->Read("proxy_pwd").Value(), "OldSecret");
    EXPECT_EQ(store->Presence(), platform::KeyringPresence::Answering);
    EXPECT_EQ(store->Write("returned_pwd", "NewSecret"), platform::SecretWrite::Done);
    EXPECT_EQ(MakeKeyringSecretStore(kGiveUp)->Read("returned_pwd").Value(), "NewSecret");
    EXPECT_EQ(store->Write("returned_pwd", ""), platform::SecretWrite::Done);
}

// A keyring that answers NoSuchObject (on every call, or only on its secret
// reads while its search lists the entry unlocked) did not give the
// password: a failed read, never "no entry"; a removal it did not carry out
// is no removal. An entry the keyring does not list at all is still none.
TEST_F(LateKeyring, NoSuchObjectAnswersAreFailedReads)
{
    const struct {
        const char* name;
        const char* answers;
        bool searchAnswers;  // the search still lists the entries
    } cases[] = {{"on every call", "NoSuchObjectAnswers", false}, {"on the secret reads", "NoSuchObjectSecrets", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool probed : {false, true}) {
            SCOPED_TRACE(probed ? "once found" : "from the first call");
            const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
            if (probed) {
                ASSERT_TRUE(store->HasKeyring());
            }
            Control(c.answers);
            for (int read = 0; read < 2; ++read) {
                const platform::SecretRead failed = store->Read("proxy_pwd");
                EXPECT_TRUE(failed.Failed()) << "read " << read << ": outcome " << static_cast<int>(failed.Outcome());
                EXPECT_EQ(failed.Value(), std::nullopt);
            }
            if (c.searchAnswers) {
                EXPECT_EQ(store->Read("no_such_password").Outcome(), platform::SecretReadOutcome::NoEntry);
            } else {
                EXPECT_TRUE(store->Read("no_such_password").Failed());
                EXPECT_NE(store->Write("proxy_pwd", ""), platform::SecretWrite::Done) << "the keyring removed nothing";
            }
            Control("AnswerNormally");
            EXPECT_EQ(store->Read("proxy_pwd").Value(), "OldSecret");
        }
    }
}

// A locked keyring whose calls are never answered shows no prompt: nobody is
// asked, so nothing is said about a prompt, and the scope waits once,
// whether its give-up or the bus's own time-out ends that wait; its later
// calls fail at once. The next scope asks again.
TEST_F(LateKeyring, ALockedKeyringThatDoesNotAnswerIsWaitedForOncePerScope)
{
    int waits = 0, notices = 0;
    platform::SetKeyringWaitScope([&](std::function<void()>) {
        ++waits;
        return std::shared_ptr<void>();
    });
    platform::SetKeyringPromptNotice([&] { ++notices; });
    const struct {
        const char* name;
        std::chrono::milliseconds giveUp;
    } cases[] = {{"ended by the give-up", kGiveUp}, {"ended by the bus's time-out", std::chrono::hours(1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(c.giveUp);
        ASSERT_TRUE(store->HasKeyring());
        Control("Lock");
        Control("HoldAnswers");
        waits = notices = 0;
        {
            const platform::KeyringGiveUpScope load;
            for (const char* key : {"proxy_pwd", "proxy_conf_pwd", "auto_login_password"})
                EXPECT_TRUE(store->Read(key).Failed()) << key;
        }
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(notices, 0) << "no prompt was shown";
        Control("ReleaseAnswers");
        Control("AnswerPrompts");
        const platform::KeyringGiveUpScope next;
        EXPECT_EQ(store->Read("proxy_pwd").Value(), "OldSecret");
    }
    platform::SetKeyringPromptNotice({});
    platform::SetKeyringWaitScope({});
}

// The person dismisses the locked keyring's unlock prompt: the scope's later
// reads fail without asking again, each a failed read. The next scope asks.
TEST_F(LateKeyring, ADismissedUnlockIsAskedOncePerScope)
{
    const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
    ASSERT_TRUE(store->HasKeyring());
    ASSERT_EQ(store->Write("proxy_conf_pwd", "OldConfirm"), platform::SecretWrite::Done);
    Control("Lock");
    unsigned prompts = 0;
    QObject context;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, &context, [&] {
        if (const unsigned shown = test::StandInKeyring::Count("ShownPrompts")) {
            prompts += shown;
            Control("DismissPrompts");
        }
    });
    person.start(10);
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        prompts = 0;
        const platform::KeyringGiveUpScope scope;
        for (const char* key : {"proxy_pwd", "proxy_conf_pwd"}) EXPECT_TRUE(store->Read(key).Failed()) << key;
        EXPECT_EQ(prompts, 1u);
    }
    person.stop();
    Control("AnswerPrompts");
    EXPECT_EQ(store->Read("proxy_conf_pwd").Value(), "OldConfirm");
    EXPECT_EQ(store->Write("proxy_conf_pwd", ""), platform::SecretWrite::Done);
}

// A busy keyring makes a change at once but answers after the give-up: the
// store does not take that for a refusal. It waits once more, a wait of its
// own, and what the keyring then holds decides; a keyring that stays silent
// through that wait too leaves the change unknown, never refused.
TEST_F(LateKeyring, AChangeAnsweredAfterTheGiveUpIsLearnedNotRefused)
{
    const struct {
        const char* what;
        const char* key;
        const char* value;   // empty: a removal
        bool answersLate;    // else only after the store's second wait too
        platform::SecretWrite outcome;
        const char* holds;   // what a read gives afterwards
    } cases[] = {
        {"a write answered late", "late_pwd", "NewSecret", true, platform::SecretWrite::Done, "NewSecret"},
        {"a removal answered late", "late_pwd", "", true, platform::SecretWrite::Done, "<none>"},
        {"a write never answered in time", "late_pwd", "LaterSecret", false, platform::SecretWrite::Unknown,
         "LaterSecret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
        ASSERT_TRUE(store->HasKeyring());
        std::vector<std::string> noticed;
        platform::SetKeyringLateWriteNotice([&](const std::string& key) {
            noticed.push_back(key);
            if (c.answersLate) Control("ReleaseAnswers");
        });
        Control("HoldWrites");
        EXPECT_EQ(store->Write(c.key, c.value), c.outcome);
        EXPECT_EQ(noticed, std::vector<std::string>{c.key});
        platform::SetKeyringLateWriteNotice({});
        Control("ReleaseAnswers");
        const platform::SecretRead read = MakeKeyringSecretStore(kGiveUp)->Read(c.key);
        EXPECT_EQ(read.Outcome() == platform::SecretReadOutcome::NoEntry ? "<none>" : read.Value().value_or("<unread>"),
                  c.holds);
    }
    EXPECT_EQ(MakeKeyringSecretStore(kGiveUp)->Write("late_pwd", ""), platform::SecretWrite::Done);
}

// The keyring's answer to one of the store's own calls (the search behind a
// missing entry; the question, once the give-up fell, whether its unlock
// prompt waits for a person) comes before the store listens for it, as it
// does now and then on a busy machine: the wait still goes on with that
// answer, never left waiting for what already came.
TEST_F(LateKeyring, AnAnswerThatComesBeforeItsListenerStillEndsTheWait)
{
    const struct {
        const char* name;
        const char* prompting;                   // what makes the keyring ask the person, if anything
        std::function<bool(SecretStore&)> call;  // true: done with the keyring's answer
    } cases[] = {
        {"the search behind an entry the keyring lacks", nullptr,
         [](SecretStore& store) {
             return store.Read("no_such_password").Outcome() == platform::SecretReadOutcome::NoEntry;
         }},
        {"the question whether a person is asked, once the give-up fell at the unlock prompt", "Lock",
         [](SecretStore& store) {
             return store.Write("auto_login_password", "PromptSecret") == platform::SecretWrite::Done;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SecretStore> store = MakeKeyringSecretStore(kGiveUp);
        ASSERT_TRUE(store->HasKeyring());
        // Only guards a hang: an ending ends a wait that nothing else would.
        bool guardEnded = false;
        platform::SetKeyringWaitScope([&](std::function<void()> giveUp) {
            auto guard = std::make_shared<QTimer>();
            guard->setSingleShot(true);
            QObject::connect(guard.get(), &QTimer::timeout, [&guardEnded, giveUp] {
                guardEnded = true;
                giveUp();
            });
            guard->start(test::kHangGuardMs);
            return std::shared_ptr<void>(guard);
        });
        // The person unlocks once the store has said that it waits for the prompt.
        bool pastTheGiveUp = false;
        platform::SetKeyringPromptNotice([&] { pastTheGiveUp = true; });
        QObject context;
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, &context, [&] {
            if (!pastTheGiveUp || test::StandInKeyring::Count("ShownPrompts") == 0) return;
            person.stop();
            Control("AnswerPrompts");
        });
        person.start(10);
        if (c.prompting) Control(c.prompting);
        platform::AnswerSecretServiceCallsBeforeListening(true);
        const bool done = c.call(*store);
        platform::AnswerSecretServiceCallsBeforeListening(false);
        platform::SetKeyringPromptNotice({});
        platform::SetKeyringWaitScope({});
        EXPECT_FALSE(guardEnded) << "the wait ended only at the hang guard";
        EXPECT_TRUE(done);
        Control("AnswerPrompts");
    }
    EXPECT_EQ(MakeKeyringSecretStore(kGiveUp)->Write("auto_login_password", ""), platform::SecretWrite::Done);
}
