/*
 * Types into the metadata editor's fields through simulated key presses, so the widgets handle
 * them as they would a user's input.
 */
#include "tests/e2e/sender/EditorTyping.h"

#include "upload/metadata/editor/ui/CDlgUploadMetaData.h"

#include <QLineEdit>
#include <QTest>

namespace plenk::e2e {

void TypeOver(QLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, text);
}

// Returns true just on the call that types; `typed` belongs to the caller and makes repeated calls
// harmless.
bool TypeOddReleaseTitle(CDlgUploadMetaData& editor, bool& typed)
{
    if (typed || !editor.AudioPane()->isVisible()) return false;
    TypeOver(qobject_cast<QLineEdit*>(editor.AudioPane()->Control(AudioPaneRules::kTitle)),
             QString::fromUtf8(kOddReleaseTitle));
    typed = true;
    return true;
}

}  // namespace plenk::e2e
