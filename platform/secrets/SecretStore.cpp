#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <mutex>
#include <optional>
#include <qt6keychain/keychain.h>

namespace plenk::platform {
namespace {

constexpr const char* kService = "PLENKAPP";

class FileOnlySecretStore final : public SecretStore {
public:
    bool HasKeyring() override { return false; }
    bool Read(const std::string&, std::string&) override { return false; }
    bool Write(const std::string&, const std::string&) override { return false; }
};

std::mutex g_waitScopeMutex;
KeyringWaitScope g_waitScope;

std::shared_ptr<void> OpenWaitScope(std::function<void()> giveUp)
{
    std::lock_guard lock(g_waitScopeMutex);
    return g_waitScope ? g_waitScope(std::move(giveUp)) : nullptr;
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;  // a read's answer
};

// Runs one QtKeychain job on a local event loop until it ends or the wait
// gives up. The job deletes itself once its call has ended: a keyring prompt
// may keep the call open long past the give-up, and its late answer must still
// find the job. A give-up fails the read or write; the late answer is dropped
// (its connection ends with the loop).
JobOutcome RunJob(QKeychain::Job* job, std::chrono::milliseconds giveUp)
{
    job->setAutoDelete(true);
    QEventLoop loop;
    std::optional<JobOutcome> outcome;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done);
        outcome = JobOutcome{done->error(), read ? read->textData() : QString()};
        loop.quit();
    });
    QTimer::singleShot(giveUp, &loop, &QEventLoop::quit);
    job->start();
    const std::shared_ptr<void> scope = OpenWaitScope([&loop] { loop.quit(); });
    if (!outcome) loop.exec();
    return outcome.value_or(JobOutcome{});
}

template <class Job>
Job* NewJob(const std::string& key)
{
    auto* job = new Job(QString::fromLatin1(kService));
    job->setKey(QString::fromStdString(key));
    return job;
}

class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(std::chrono::milliseconds giveUp) : m_giveUp(giveUp) {}

    bool HasKeyring() override
    {
        std::call_once(m_probed, [this] {
            const QKeychain::Error error = RunJob(NewJob<QKeychain::ReadPasswordJob>("__probe__"), m_giveUp).error;
            m_available = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        });
        return m_available;
    }

    bool Read(const std::string& key, std::string& value) override
    {
        if (!HasKeyring()) return false;
        const JobOutcome outcome = RunJob(NewJob<QKeychain::ReadPasswordJob>(key), m_giveUp);
        if (outcome.error != QKeychain::NoError) return false;
        value = outcome.text.toStdString();
        return true;
    }

    bool Write(const std::string& key, const std::string& value) override
    {
        if (!HasKeyring()) return false;
        if (value.empty()) {
            const QKeychain::Error error = RunJob(NewJob<QKeychain::DeletePasswordJob>(key), m_giveUp).error;
            return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        }
        auto* job = NewJob<QKeychain::WritePasswordJob>(key);
        job->setTextData(QString::fromStdString(value));
        return RunJob(job, m_giveUp).error == QKeychain::NoError;
    }

private:
    const std::chrono::milliseconds m_giveUp;
    std::once_flag m_probed;
    bool m_available = false;
};

std::mutex g_storeMutex;
std::unique_ptr<SecretStore> g_store;

}  // namespace

SecretStore& ActiveSecretStore()
{
    std::lock_guard lock(g_storeMutex);
    if (!g_store) {
        // QtKeychain needs the application's event machinery.
        if (QCoreApplication::instance())
            g_store = MakeKeyringSecretStore();
        else
            g_store = std::make_unique<FileOnlySecretStore>();
    }
    return *g_store;
}

void SetSecretStore(std::unique_ptr<SecretStore> store)
{
    std::lock_guard lock(g_storeMutex);
    g_store = std::move(store);
}

std::unique_ptr<SecretStore> MakeKeyringSecretStore(std::chrono::milliseconds giveUp)
{
    return std::make_unique<KeyringSecretStore>(giveUp);
}

void SetKeyringWaitScope(KeyringWaitScope scope)
{
    std::lock_guard lock(g_waitScopeMutex);
    g_waitScope = std::move(scope);
}

std::string StoredSecret(const std::string& key, const std::string& fileText)
{
    if (!fileText.empty()) return fileText;
    std::string value;
    SecretStore& store = ActiveSecretStore();
    if (store.HasKeyring() && store.Read(key, value)) return value;
    return {};
}

}  // namespace plenk::platform
