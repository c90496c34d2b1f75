#include "shell/widgets/browser/CExplorer1.h"

#include <QUrl>
#include <QUrlQuery>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

namespace plenk {

CExplorer1::CExplorer1(QWidget* parent) : QWebEngineView(parent)
{
    connect(page(), &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_closed) return;
        m_closed = true;
        emit Closed();
    });
    connect(this, &QWebEngineView::loadFinished, this, [this] { ++m_loadsFinished; });
}

void CExplorer1::Navigate(const std::string& address)
{
    m_closed = false;
    load(QUrl(QString::fromStdString(address)));
}

void CExplorer1::NavigatePost(const std::string& address,
                              const std::vector<std::pair<std::string, std::string>>& fields)
{
    QUrlQuery form;
    for (const auto& [key, value] : fields)
        form.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(key))),
                          QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(value))));
    QWebEngineHttpRequest request(QUrl(QString::fromStdString(address)), QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(form.query(QUrl::FullyEncoded).toLatin1());
    m_closed = false;
    load(request);
}

}  // namespace plenk
