#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include "core/log/Log.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"

#include <QKeyEvent>
#include <QLabel>

namespace plenk {

namespace {
WebPageOpener g_webPageOpener = nullptr;

constexpr int kShortTextLimit = 30;   // up to 30 characters: the short label
constexpr int kMediumTextLimit = 59;  // 31 to 59: the medium one; longer: the long one

// Button bitmaps: normal, pressed, disabled.
struct ButtonArt {
    int normal, pressed, disabled;
};
constexpr ButtonArt kYes{249, 251, 250};
constexpr ButtonArt kNo{252, 254, 253};
constexpr ButtonArt kOk{255, 257, 256};
constexpr ButtonArt kCancel{192, 194, 193};
constexpr ButtonArt kMoreInfo{401, 420, 402};

QLabel* NewTextLabel(QWidget* parent, int id, const QRect& units)
{
    auto* label = new QLabel(parent);
    SetControlId(label, id);
    label->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->hide();
    return label;
}

QWidget* NewPlaceholder(QWidget* parent, int id, const QRect& units)
{
    auto* slot = new QWidget(parent);
    SetControlId(slot, id);
    slot->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    slot->hide();
    return slot;
}

CPlenkCBitmapButton* NewButton(QWidget* parent, int id, const char* name)
{
    auto* button = new CPlenkCBitmapButton(parent);
    SetControlId(button, id);
    button->setObjectName(QString::fromLatin1(name));
    button->hide();
    return button;
}

int IconBitmap(int iconKind)
{
    if (iconKind == kIconError) return skin::kIconError;
    if (iconKind == kIconQuestion) return skin::kIconQuestion;
    return skin::kIconInformation;
}
}  // namespace

CPlenkMessageBoxDlg::CPlenkMessageBoxDlg(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_buttonA(NewButton(this, kIdOk, "buttonA")),
      m_buttonB(NewButton(this, kIdCancel, "buttonB")),
      m_buttonC(NewButton(this, kIdOk, "buttonC")),
      m_buttonD(NewButton(this, kMoreInfoButton, "buttonD")),
      m_shortText(NewTextLabel(this, kShortLabel, QRect(84, 20, 167, 26))),
      m_mediumText(NewTextLabel(this, kMediumLabel, QRect(84, 14, 167, 36))),
      m_longText(NewTextLabel(this, kLongLabel, QRect(84, 7, 167, 49))),
      m_icon(new QLabel(this)),
      m_slotRight(NewPlaceholder(this, 1127, QRect(216, 59, 57, 19))),
      m_slotMiddle(NewPlaceholder(this, 1128, QRect(156, 59, 57, 19))),
      m_slotLeft(NewPlaceholder(this, 1333, QRect(96, 59, 57, 19)))
{
    setWindowTitle(QStringLiteral("PLENK Manager"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(DialogUnits::ToPixels(280, 83));
    SetControlId(m_icon, kIconLabel);
    m_icon->move(DialogUnits::ToPixels(11, 7, 28, 20).topLeft());
    connect(m_buttonA, &QAbstractButton::clicked, this, [this] { done(kIdOk); });
    connect(m_buttonC, &QAbstractButton::clicked, this, [this] { done(kIdOk); });
    connect(m_buttonB, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });
    connect(m_buttonD, &QAbstractButton::clicked, this, [this] { OnMoreInfo(); });
}

void CPlenkMessageBoxDlg::SetMessageText(const std::string& text) { m_messageText = QString::fromStdString(text); }

void CPlenkMessageBoxDlg::SetWebPageOpener(WebPageOpener opener) { g_webPageOpener = opener; }

QLabel* CPlenkMessageBoxDlg::ChooseTextLabel() const
{
    // Characters, not bytes or UTF-16 units.
    const auto length = m_messageText.toUcs4().size();
    if (length <= kShortTextLimit) return m_shortText;
    if (length <= kMediumTextLimit) return m_mediumText;
    return m_longText;
}

void CPlenkMessageBoxDlg::PlaceButton(CPlenkCBitmapButton* button, QWidget* placeholder, int normal, int pressed,
                                      int disabled)
{
    button->LoadBitmaps(normal, pressed, 0, disabled);
    button->setGeometry(placeholder->geometry());
    button->setEnabled(true);
    button->show();
}

void CPlenkMessageBoxDlg::OnInitDialog()
{
    ApplySkin(false);
    OnCtlColor(this);

    QLabel* chosen = ChooseTextLabel();
    for (QLabel* label : {m_shortText, m_mediumText, m_longText}) label->setVisible(label == chosen);
    chosen->setText(m_messageText);

    const QPixmap icon = SkinBitmap(IconBitmap(m_iconKind));
    m_icon->setPixmap(icon);
    m_icon->resize(icon.size());  // a bitmap label takes the bitmap's size

    for (CPlenkCBitmapButton* button : {m_buttonA, m_buttonB, m_buttonC, m_buttonD}) {
        button->hide();
        button->setEnabled(false);
    }
    switch (m_buttonSet) {
        case kButtonsOk:
            PlaceButton(m_buttonC, m_slotRight, kOk.normal, kOk.pressed, kOk.disabled);
            break;
        case kButtonsYesNo:
            PlaceButton(m_buttonA, m_slotMiddle, kYes.normal, kYes.pressed, kYes.disabled);
            PlaceButton(m_buttonB, m_slotRight, kNo.normal, kNo.pressed, kNo.disabled);
            break;
        case kButtonsOkCancel:
        case kButtonsOkCancelMoreInfo:
            PlaceButton(m_buttonA, m_slotMiddle, kOk.normal, kOk.pressed, kOk.disabled);
            PlaceButton(m_buttonB, m_slotRight, kCancel.normal, kCancel.pressed, kCancel.disabled);
            if (m_buttonSet == kButtonsOkCancelMoreInfo) {
                PlaceButton(m_buttonD, m_slotLeft, kMoreInfo.normal, kMoreInfo.pressed, kMoreInfo.disabled);
            }
            break;
        default:
            break;
    }
    raise();
    activateWindow();
}

void CPlenkMessageBoxDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            done(kIdOk);
            return;
        }
    }
    CDialogSK::keyPressEvent(event);  // Escape ends in reject()
}

// Escape and the caption's close button both answer "cancel".
void CPlenkMessageBoxDlg::reject() { done(kIdCancel); }

void CPlenkMessageBoxDlg::OnMoreInfo()
{
    // The box stays open; the page opens beside it.
    if (g_webPageOpener == nullptr) {
        WriteLogError("No web page opener for the more-information page", PLENK_LOCATION("CPlenkMessageBoxDlg"));
        return;
    }
    g_webPageOpener(kMoreInfoPage, m_settings, -1, std::string(), -1);
}

bool ShowPlenkMessageBox(const std::string& text, int buttonSet, int iconKind, QWidget* parent)
{
    CPlenkMessageBoxDlg box(parent);
    box.SetMessageText(text);
    box.SetButtons(buttonSet);
    box.SetIcon(iconKind);
    return box.exec() == kIdOk;
}

bool AskMessageBox(std::string text, int buttons, int icon) { return ShowPlenkMessageBox(text, buttons, icon); }

}  // namespace plenk
