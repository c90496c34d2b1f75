#pragma once
#include "core/settings/StoredPassword.h"

#include <QLabel>
#include <QWebEngineHttpRequest>
#include <QWebEngineView>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plenk {

class BrowserPage;

// The embedded browser of the program's web windows (its own target, so
// that only programs with web windows link the web engine). The program relies on
// three things of it: navigating to an address, showing the page, and
// telling whether the page has closed its own window (window.close()).
// Its profile keeps nothing on disk, and its sandbox stays as the engine
// sets it up. It goes through the proxy of the connection settings.
class CExplorer1 final : public QWebEngineView {
    Q_OBJECT
public:
    explicit CExplorer1(QWidget* parent);

    // Both load once a proxy password the settings' load could not have is
    // read again (ReadWebProxyPasswordAgain). Where no answer can bring it
    // (no keyring to ask), the page loads at once with what the program has.
    // Where one may still come, the window says what stands in the way and
    // loads the page by itself as soon as any read gives the password.
    void Navigate(const std::string& address);
    // A POST of the fields, in order, as an HTML form would send them.
    void NavigatePost(const std::string& address, const std::vector<std::pair<std::string, std::string>>& fields);

    // The page has asked to close its window.
    bool HasClosed() const { return m_closed; }
    // Closes the page's own dialogs (alert, confirm, prompt, file chooser)
    // as Cancel would. A view is deleted only once its dialogs have returned:
    // each runs as a nested loop with the view beneath it.
    void CloseDialogs();

    // Pages that finished loading, for the windows' callers.
    int LoadsFinished() const { return m_loadsFinished; }

signals:
    void Closed();

private:
    static constexpr std::chrono::milliseconds kFirstProxyPasswordPause{5000};
    static constexpr std::chrono::milliseconds kLongestProxyPasswordPause{60000};

    void Load(const QWebEngineHttpRequest& request);
    void LoadOnceProxyPasswordRead();
    // FollowProxyPassword for the navigation under way now, while it is.
    std::function<void(const PasswordOutlook&)> FollowForThisNavigation();
    // Loads, waits or goes on without the password, as `outlook` says.
    void FollowProxyPassword(const PasswordOutlook& outlook);
    void WaitForProxyPassword(const std::string& cause);
    // Reads the proxy password again after a pause that grows: a read the
    // keyring may answer only when asked again (a bus that came back).
    void ReadProxyPasswordLater();
    void LoadWithProxyPassword();
    // Says over the page what its load waits for (empty: stops saying it).
    void ShowWaitNotice(const std::string& cause);
    void resizeEvent(QResizeEvent* event) override;

    BrowserPage* m_page;
    QLabel* m_waitNotice = nullptr;
    QWebEngineHttpRequest m_request;  // the navigation the program asked for last
    std::uint64_t m_navigations = 0;
    std::chrono::milliseconds m_proxyPasswordPause = kFirstProxyPasswordPause;
    // For the navigation under way: its page went out, one of its own reads
    // waits for its pause, what its wait was said to be, and who tells it
    // that the password is read.
    bool m_requestLoaded = false;
    bool m_ownReadScheduled = false;
    std::string m_waitCause;
    std::shared_ptr<void> m_toldOfProxyPassword;
    bool m_closed = false;
    bool m_proxyAnswered = false;
    bool m_proxyMayBeStale = false;
    int m_loadsFinished = 0;
};

}  // namespace plenk
