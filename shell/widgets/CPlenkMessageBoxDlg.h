#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/MessageBoxKinds.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QString>
#include <string>

class QLabel;
class QScrollArea;

namespace plenk {

struct AgentSettings;
class CPlenkCBitmapButton;

// The main program's box, or the updater's own (template 132: its own
// images and button sets, plain buttons, no further-information button).
enum class MessageBoxVariant { Agent, Updater };

// Results of the box, as the dialogs compare them.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Opens one of the service's pages in the browser; the application sets it
// once at start-up, so the toolkit does not depend on the browser windows.
using WebPageOpener = void (*)(int page, AgentSettings* settings, int mediaId, const std::string& helpPath,
                               int contactListId);

// The program's own message box: a text, one of three icons, one of four
// button sets; the modal run returns kIdOk or kIdCancel.
class CPlenkMessageBoxDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 248;
    static constexpr int kShortLabel = 1098;
    static constexpr int kMediumLabel = 1099;
    static constexpr int kLongLabel = 1097;
    static constexpr int kIconLabel = 1095;
    static constexpr int kMoreInfoButton = 1334;
    static constexpr int kMoreInfoPage = 4;

    static constexpr int kUpdaterTemplateId = 132;
    static constexpr int kUpdaterShortLabel = 1010;
    static constexpr int kUpdaterMediumLabel = 1009;
    static constexpr int kUpdaterLongLabel = 1008;
    static constexpr int kUpdaterIconLabel = 1005;
    static constexpr int kUpdaterLeftPlace = 1006;
    static constexpr int kUpdaterRightPlace = 1007;

    explicit CPlenkMessageBoxDlg(QWidget* parent = nullptr, MessageBoxVariant variant = MessageBoxVariant::Agent);

    void SetMessageText(const std::string& text);
    void SetButtons(int buttonSet) { m_buttonSet = buttonSet; }
    void SetIcon(int iconKind) { m_iconKind = iconKind; }
    void SetSettings(AgentSettings* settings) { m_settings = settings; }

    static void SetWebPageOpener(WebPageOpener opener);

    // The buttons, A (OK/YES), B (CANCEL/NO), C (lone OK), D (MORE INFO).
    // The updater's: A and C are OK (left place), B and D are CANCEL (right place).
    CPlenkCBitmapButton* ButtonA() const { return m_buttonA; }
    CPlenkCBitmapButton* ButtonB() const { return m_buttonB; }
    CPlenkCBitmapButton* ButtonC() const { return m_buttonC; }
    CPlenkCBitmapButton* ButtonD() const { return m_buttonD; }

    void reject() override;

protected:
    void OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* ChooseTextLabel() const;
    void FitText(QLabel* label);
    void PlaceButton(CPlenkCBitmapButton* button, QWidget* placeholder, int normal, int pressed, int disabled);
    void LayOutAgentButtons();
    void LayOutUpdaterButtons();
    void OnMoreInfo();

    MessageBoxVariant m_variant;
    CPlenkCBitmapButton* m_buttonA;
    CPlenkCBitmapButton* m_buttonB;
    CPlenkCBitmapButton* m_buttonC;
    CPlenkCBitmapButton* m_buttonD;
    QLabel* m_shortText;
    QLabel* m_mediumText;
    QLabel* m_longText;
    QLabel* m_icon;
    QWidget* m_slotRight;
    QWidget* m_slotMiddle;
    QWidget* m_slotLeft;
    QScrollArea* m_textScroll = nullptr;  // only for a text bigger than the screen allows
    QString m_messageText;
    int m_buttonSet = kButtonsOk;
    int m_iconKind = kIconError;
    AgentSettings* m_settings = nullptr;
};

// Shows the box modally; true only when it ended with kIdOk.
bool ShowPlenkMessageBox(const std::string& text, int buttonSet, int iconKind, QWidget* parent = nullptr,
                         MessageBoxVariant variant = MessageBoxVariant::Agent);

// The platform's plain error box (before any skinned window exists, or
// where the program has none), showing the text as plain text.
void ShowPlainErrorBox(const std::string& title, const std::string& text, QWidget* parent = nullptr);

// The question or error box of the pages and the download window: true when
// it ends with OK or YES.
bool AskMessageBox(std::string text, int buttons, int icon);

}  // namespace plenk
