#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace plenk::platform {
namespace {

constexpr const char* kService = "PLENKAPP";
// A keyring that does not answer within this time counts as absent.
constexpr int kJobTimeoutMs = 10000;

class FileOnlySecretStore final : public SecretStore {
public:
    bool HasKeyring() override { return false; }
    bool Read(const std::string&, std::string&) override { return false; }
    bool Write(const std::string&, const std::string&) override { return false; }
};

// Runs one QtKeychain job to its end on a local event loop.
QKeychain::Error RunJob(QKeychain::Job& job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kJobTimeoutMs, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!finished) loop.exec();
    return finished ? job.error() : QKeychain::OtherError;
}

class KeyringSecretStore final : public SecretStore {
public:
    bool HasKeyring() override
    {
        std::call_once(m_probed, [this] {
            QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
            job.setKey(QStringLiteral("__probe__"));
            QKeychain::Error error = RunJob(job);
            m_available = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        });
        return m_available;
    }

    bool Read(const std::string& key, std::string& value) override
    {
        if (!HasKeyring()) return false;
        QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
        job.setKey(QString::fromStdString(key));
        if (RunJob(job) != QKeychain::NoError) return false;
        value = job.textData().toStdString();
        return true;
    }

    bool Write(const std::string& key, const std::string& value) override
    {
        if (!HasKeyring()) return false;
        if (value.empty()) {
            QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
            job.setKey(QString::fromStdString(key));
            QKeychain::Error error = RunJob(job);
            return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        }
        QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
        job.setKey(QString::fromStdString(key));
        job.setTextData(QString::fromStdString(value));
        return RunJob(job) == QKeychain::NoError;
    }

private:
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
            g_store = std::make_unique<KeyringSecretStore>();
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

std::string StoredSecret(const std::string& key, const std::string& fileText)
{
    if (!fileText.empty()) return fileText;
    std::string value;
    SecretStore& store = ActiveSecretStore();
    if (store.HasKeyring() && store.Read(key, value)) return value;
    return {};
}

}  // namespace plenk::platform
