/*
 * Builds and runs the modal message box in two looks, both driven by a BoxLayout table. The
 * constructor creates every label, button and placeholder hidden; OnInitDialog then picks the
 * label by text length, fits the box to the text, sets the icon and places the buttons of the
 * chosen set. Text, icon and button set must therefore be given before the box runs, as
 * ShowPlenkMessageBox does. Each way of closing ends in done() with kIdOk or kIdCancel, while the
 * more-information button leaves the box open.
 */
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include "core/log/Log.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/TextFit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace plenk {

namespace {
// One pointer for all boxes of the process; it stays null until SetWebPageOpener is called, and
// OnMoreInfo checks for that.
WebPageOpener g_webPageOpener = nullptr;

constexpr int kShortTextLimit = 30;   // up to 30 characters: the short label
constexpr int kMediumTextLimit = 59;  // 31 to 59: the medium one; longer: the long one

// Button bitmaps: normal, pressed, disabled.
struct ButtonArt {
    int normal, pressed, disabled;
};
// There is no focused image in these sets; PlaceButton passes an empty pixmap for it, so a focused
// button looks like a normal one.
constexpr ButtonArt kYes{249, 251, 250};
constexpr ButtonArt kNo{252, 254, 253};
constexpr ButtonArt kOk{255, 257, 256};
constexpr ButtonArt kCancel{192, 194, 193};
constexpr ButtonArt kMoreInfo{401, 420, 402};
// The updater's images.
constexpr ButtonArt kUpdaterOk{137, 139, 138};
constexpr ButtonArt kUpdaterYes{140, 141, 142};
constexpr ButtonArt kUpdaterNo{143, 144, 145};
constexpr ButtonArt kUpdaterCancel{146, 148, 147};

// Where each variant puts its controls (dialog units) and which ids they carry.
struct Control {
    // The id goes to SetControlId, the rectangle through DialogUnits::ToPixels before it is used
    // as geometry.
    int id;
    QRect units;
};
// The slots are places, not buttons: which button lands in which slot is decided later from the
// button set.
struct BoxLayout {
    int templateId;
    QSize units;
    const char* caption;
    Control shortText, mediumText, longText;
    int iconId;
    Control slotRight, slotMiddle, slotLeft;
    int buttonDId;
};
// The three labels share left edge and width, and a taller one starts higher, so the text stays
// about centred: 20 + 26/2 = 33, 14 + 36/2 = 32, 7 + 49/2 = 31.5. The slots are 57 wide with 3
// between them: 96 + 57 + 3 = 156, and 156 + 57 + 3 = 216.
const BoxLayout kAgentLayout{CPlenkMessageBoxDlg::kTemplateId,
                             QSize(280, 83),
                             "PLENK Manager",
                             {CPlenkMessageBoxDlg::kShortLabel, QRect(84, 20, 167, 26)},
                             {CPlenkMessageBoxDlg::kMediumLabel, QRect(84, 14, 167, 36)},
                             {CPlenkMessageBoxDlg::kLongLabel, QRect(84, 7, 167, 49)},
                             CPlenkMessageBoxDlg::kIconLabel,
                             {1127, QRect(216, 59, 57, 19)},
                             {1128, QRect(156, 59, 57, 19)},
                             {1333, QRect(96, 59, 57, 19)},
                             CPlenkMessageBoxDlg::kMoreInfoButton};
// Here the three labels share their bottom edge instead: 27 + 17, 20 + 24 and 14 + 30 all give 44.
const BoxLayout kUpdaterLayout{CPlenkMessageBoxDlg::kUpdaterTemplateId,
                               QSize(280, 78),
                               "",
                               {CPlenkMessageBoxDlg::kUpdaterShortLabel, QRect(84, 27, 159, 17)},
                               {CPlenkMessageBoxDlg::kUpdaterMediumLabel, QRect(84, 20, 159, 24)},
                               {CPlenkMessageBoxDlg::kUpdaterLongLabel, QRect(84, 14, 159, 30)},
                               CPlenkMessageBoxDlg::kUpdaterIconLabel,
                               {CPlenkMessageBoxDlg::kUpdaterRightPlace, QRect(216, 54, 57, 19)},
                               {CPlenkMessageBoxDlg::kUpdaterLeftPlace, QRect(156, 54, 57, 19)},
                               {1013, QRect(95, 54, 57, 19)},
                               kIdCancel};

const BoxLayout& LayoutOf(MessageBoxVariant variant)
{
    return variant == MessageBoxVariant::Updater ? kUpdaterLayout : kAgentLayout;
}

QLabel* NewTextLabel(QWidget* parent, const Control& control)
{
    const QRect& units = control.units;
    auto* label = new QLabel(parent);
    SetControlId(label, control.id);
    label->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Texts carry file names and the service's words: never markup.
    label->setTextFormat(Qt::PlainText);
    // OnInitDialog shows just one of the three labels.
    label->hide();
    return label;
}

// Makes a widget that stays hidden and only lends its geometry to the button PlaceButton puts
// there.
QWidget* NewPlaceholder(QWidget* parent, const Control& control)
{
    const QRect& units = control.units;
    auto* slot = new QWidget(parent);
    SetControlId(slot, control.id);
    slot->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    slot->hide();
    return slot;
}

CPlenkCBitmapButton* NewButton(QWidget* parent, int id, const char* name, MessageBoxVariant variant)
{
    auto* button = new CPlenkCBitmapButton(parent);
    SetControlId(button, id);
    button->setObjectName(QString::fromLatin1(name));
    button->SetHoverEffect(variant == MessageBoxVariant::Agent);
    button->hide();
    return button;
}

// Any kind other than error and question gets the information icon, so an unknown value still
// shows a picture.
QPixmap IconBitmap(int iconKind, MessageBoxVariant variant)
{
    if (variant == MessageBoxVariant::Updater) {
        if (iconKind == kIconError) return UpdaterSkinBitmap(updaterskin::kIconError);
        if (iconKind == kIconQuestion) return UpdaterSkinBitmap(updaterskin::kIconQuestion);
        return UpdaterSkinBitmap(updaterskin::kIconInformation);
    }
    if (iconKind == kIconError) return SkinBitmap(skin::kIconError);
    if (iconKind == kIconQuestion) return SkinBitmap(skin::kIconQuestion);
    return SkinBitmap(skin::kIconInformation);
}
}  // namespace

// The initialisers look the layout up again each time because they run before the body's reference
// to it exists. A and C carry the same id, kIdOk; the button sets never show both at once.
CPlenkMessageBoxDlg::CPlenkMessageBoxDlg(QWidget* parent, MessageBoxVariant variant)
    : CDialogSK(LayoutOf(variant).templateId, parent),
      m_variant(variant),
      m_buttonA(NewButton(this, kIdOk, "buttonA", variant)),
      m_buttonB(NewButton(this, kIdCancel, "buttonB", variant)),
      m_buttonC(NewButton(this, kIdOk, "buttonC", variant)),
      m_buttonD(NewButton(this, LayoutOf(variant).buttonDId, "buttonD", variant)),
      m_shortText(NewTextLabel(this, LayoutOf(variant).shortText)),
      m_mediumText(NewTextLabel(this, LayoutOf(variant).mediumText)),
      m_longText(NewTextLabel(this, LayoutOf(variant).longText)),
      m_icon(new QLabel(this)),
      m_slotRight(NewPlaceholder(this, LayoutOf(variant).slotRight)),
      m_slotMiddle(NewPlaceholder(this, LayoutOf(variant).slotMiddle)),
      m_slotLeft(NewPlaceholder(this, LayoutOf(variant).slotLeft))
{
    const BoxLayout& layout = LayoutOf(variant);
    setWindowTitle(QString::fromLatin1(layout.caption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(DialogUnits::ToPixels(layout.units.width(), layout.units.height()));
    SetControlId(m_icon, layout.iconId);
    // Only the corner counts here, as OnInitDialog resizes the label to its bitmap.
    m_icon->move(DialogUnits::ToPixels(11, 7, 28, 20).topLeft());
    SetUpdaterColors(variant == MessageBoxVariant::Updater);
    connect(m_buttonA, &QAbstractButton::clicked, this, [this] { done(kIdOk); });
    connect(m_buttonC, &QAbstractButton::clicked, this, [this] { done(kIdOk); });
    connect(m_buttonB, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });
    // Button D has two roles: in the updater it is a second way to cancel, in the main program it
    // opens a page and does not close the box.
    if (variant == MessageBoxVariant::Updater)
        connect(m_buttonD, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });
    else
        connect(m_buttonD, &QAbstractButton::clicked, this, [this] { OnMoreInfo(); });
}

void CPlenkMessageBoxDlg::SetMessageText(const std::string& text) { m_messageText = QString::fromStdString(text); }

void CPlenkMessageBoxDlg::SetWebPageOpener(WebPageOpener opener) { g_webPageOpener = opener; }

// Picks the label by length alone: 30 characters still take the short label, 31 the medium one and
// 60 the long one. Whether the text really fits is settled afterwards by FitText.
QLabel* CPlenkMessageBoxDlg::ChooseTextLabel() const
{
    // Characters, not bytes or UTF-16 units.
    const auto length = m_messageText.toUcs4().size();
    if (length <= kShortTextLimit) return m_shortText;
    if (length <= kMediumTextLimit) return m_mediumText;
    return m_longText;
}

// Gives the button its images and moves it onto the placeholder. It has to run after FitText,
// because the button copies the placeholder's geometry once and does not follow it if the box
// grows later.
void CPlenkMessageBoxDlg::PlaceButton(CPlenkCBitmapButton* button, QWidget* placeholder, int normal, int pressed,
                                      int disabled)
{
    const auto load = m_variant == MessageBoxVariant::Updater ? UpdaterSkinBitmap : SkinBitmap;
    button->SetBitmaps(load(normal), load(pressed), QPixmap(), load(disabled));
    button->setGeometry(placeholder->geometry());
    // Undoes the disabling that OnInitDialog applies to all four buttons before the layout.
    button->setEnabled(true);
    button->show();
}

// The order matters: the text is set before FitText measures it, and the buttons come last so that
// they are placed in the box at its final size.
void CPlenkMessageBoxDlg::OnInitDialog()
{
    if (m_variant == MessageBoxVariant::Updater)
        ApplyUpdaterSkin(false, true);
    else
        ApplySkin(false);
    OnCtlColor(this);

    QLabel* chosen = ChooseTextLabel();
    // Hides the two labels that were not chosen, which would otherwise overlap the chosen one.
    for (QLabel* label : {m_shortText, m_mediumText, m_longText}) label->setVisible(label == chosen);
    chosen->setText(m_messageText);
    FitText(chosen);

    const QPixmap icon = IconBitmap(m_iconKind, m_variant);
    m_icon->setPixmap(icon);
    m_icon->resize(icon.size());  // a bitmap label takes the bitmap's size

    for (CPlenkCBitmapButton* button : {m_buttonA, m_buttonB, m_buttonC, m_buttonD}) {
        button->hide();
        // Hiding alone would still let click() trigger a button that is not part of the set; a
        // disabled button ignores it.
        button->setEnabled(false);
    }
    if (m_variant == MessageBoxVariant::Updater)
        LayOutUpdaterButtons();
    else
        LayOutAgentButtons();
    raise();
    activateWindow();
}

// The box grows to the right and downwards until the label holds its whole
// text, the buttons moving with its corner; a text too big for the screen
// scrolls inside the label's place. Nothing of a text is ever cut off.
void CPlenkMessageBoxDlg::FitText(QLabel* label)
{
    // Nothing is left to do when the box could grow enough, or when an earlier call already moved
    // the label into a scroll area.
    if (m_textScroll || GrowWindowForText(*this, *label)) return;

    // Still too big: the label scrolls inside its place, at the size its text needs.
    m_textScroll = new QScrollArea(this);
    // The label's geometry must be taken before setWidget gives the label a new parent.
    m_textScroll->setGeometry(label->geometry());
    m_textScroll->setFrameShape(QFrame::NoFrame);
    m_textScroll->setAutoFillBackground(false);
    m_textScroll->viewport()->setAutoFillBackground(false);
    int inside = label->width();
    // A text too high needs the vertical bar, and the bar takes its width from the lines: a label
    // 250 wide with a bar of 15 leaves 235. The bar is always on, so that this width holds.
    if (NeededTextSize(*label, label->width()).height() > label->height()) {
        m_textScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        inside -= m_textScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_textScroll);
    }
    // Measured again with the width that is left, since narrower lines can wrap into more of them
    // and need more height.
    const QSize full = NeededTextSize(*label, inside);
    // Across only for a word longer than a line.
    if (full.width() <= inside) m_textScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area does not resize its widget by default, so the label needs its full size here
    // or part of the text could not be scrolled to.
    label->setFixedSize(full);
    m_textScroll->setWidget(label);
    // Must follow setWidget, which turns the background filling on.
    label->setAutoFillBackground(false);  // the skin shows through, as around the other labels
    m_textScroll->show();
}

// Fills the slots from the right: a lone OK takes the right one, a pair the right and middle ones,
// and the left one is for more information. The button chosen fixes the answer, the images only
// its look: A and C end with kIdOk, B with kIdCancel.
void CPlenkMessageBoxDlg::LayOutAgentButtons()
{
    switch (m_buttonSet) {
        case kButtonsOk:
            PlaceButton(m_buttonC, m_slotRight, kOk.normal, kOk.pressed, kOk.disabled);
            break;
        case kButtonsYesNo:
            PlaceButton(m_buttonA, m_slotMiddle, kYes.normal, kYes.pressed, kYes.disabled);
            PlaceButton(m_buttonB, m_slotRight, kNo.normal, kNo.pressed, kNo.disabled);
            break;
        // Both sets share OK and CANCEL; the inner test adds the third button for the larger one.
        case kButtonsOkCancel:
        case kButtonsOkCancelMoreInfo:
            PlaceButton(m_buttonA, m_slotMiddle, kOk.normal, kOk.pressed, kOk.disabled);
            PlaceButton(m_buttonB, m_slotRight, kCancel.normal, kCancel.pressed, kCancel.disabled);
            if (m_buttonSet == kButtonsOkCancelMoreInfo) {
                PlaceButton(m_buttonD, m_slotLeft, kMoreInfo.normal, kMoreInfo.pressed, kMoreInfo.disabled);
            }
            break;
        // An unknown set leaves all buttons hidden and disabled; Enter, Escape and the caption's
        // close button still end the box.
        default:
            break;
    }
}

// The updater's sets: the left place holds OK or YES, the right one NO, CANCEL
// or (set 3) an "OK" that answers as cancel.
void CPlenkMessageBoxDlg::LayOutUpdaterButtons()
{
    switch (m_buttonSet) {
        // Unlike in the main program's box, the lone OK sits in the middle slot, and the right one
        // stays empty.
        case kButtonsOk:
            PlaceButton(m_buttonC, m_slotMiddle, kUpdaterOk.normal, kUpdaterOk.pressed, kUpdaterOk.disabled);
            break;
        case kButtonsYesNo:
            PlaceButton(m_buttonA, m_slotMiddle, kUpdaterYes.normal, kUpdaterYes.pressed, kUpdaterYes.disabled);
            PlaceButton(m_buttonB, m_slotRight, kUpdaterNo.normal, kUpdaterNo.pressed, kUpdaterNo.disabled);
            break;
        case kButtonsOkCancel:
            PlaceButton(m_buttonA, m_slotMiddle, kUpdaterOk.normal, kUpdaterOk.pressed, kUpdaterOk.disabled);
            PlaceButton(m_buttonB, m_slotRight, kUpdaterCancel.normal, kUpdaterCancel.pressed, kUpdaterCancel.disabled);
            break;
        // The images and answers are paired differently here: C shows YES and ends with kIdOk,
        // while D shows OK and ends with kIdCancel.
        case kButtonsOkCancelMoreInfo:
            PlaceButton(m_buttonC, m_slotMiddle, kUpdaterYes.normal, kUpdaterYes.pressed, kUpdaterYes.disabled);
            PlaceButton(m_buttonD, m_slotRight, kUpdaterOk.normal, kUpdaterOk.pressed, kUpdaterOk.disabled);
            break;
        default:
            break;
    }
}

void CPlenkMessageBoxDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad arrives with KeypadModifier and must count as plain. With Shift,
    // Ctrl or Alt held the key goes to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Answers kIdOk whatever set is shown, so in a yes/no box it means YES when the key
            // reaches the dialog.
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
    // Passes the settings as SetSettings left them; the pointer is null for a box opened through
    // ShowPlenkMessageBox, which sets none.
    g_webPageOpener(kMoreInfoPage, m_settings, -1, std::string(), -1);
}

// False covers NO, CANCEL, Escape and the close button alike, so a caller cannot tell a refusal
// from a dismissal.
bool ShowPlenkMessageBox(const std::string& text, int buttonSet, int iconKind, QWidget* parent,
                         MessageBoxVariant variant)
{
    CPlenkMessageBoxDlg box(parent, variant);
    box.SetMessageText(text);
    box.SetButtons(buttonSet);
    box.SetIcon(iconKind);
    return ExecDialog(box) == kIdOk;
}

void ShowPlainErrorBox(const std::string& title, const std::string& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                    parent);
    // By default QMessageBox guesses the format, and a text that looks like markup would be
    // rendered as such.
    box.setTextFormat(Qt::PlainText);
    ExecDialog(box);
}

// Takes the default arguments, so the box has no parent and the main program's look.
bool AskMessageBox(std::string text, int buttons, int icon) { return ShowPlenkMessageBox(text, buttons, icon); }

}  // namespace plenk
