#pragma once
#include "shell/app/pages/PlaceholderPage.h"

#include <string>

namespace plenk {

// The welcome page shown after log-in.
class CLandingPageChildDlg final : public PlaceholderPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 292;
    explicit CLandingPageChildDlg(QWidget* parent) : PlaceholderPage(kTemplateId, "Welcome", parent) {}

    // The address carries the session's token: it is kept, never shown.
    void SetUrl(const std::string& url) { m_url = url; }
    void Navigate() { ++m_navigations; }

    const std::string& Url() const { return m_url; }
    int Navigations() const { return m_navigations; }

private:
    std::string m_url;
    int m_navigations = 0;
};

}  // namespace plenk
