/*
 * Builds the pages' controls by making each Qt widget as a child of the page, which then owns it,
 * and passing it to Place for its id and position. Captions and list items are read as Latin-1,
 * while TextOf and SetText carry the field's text as UTF-8.
 */
#include "preferences/pages/PageControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace plenk::pagecontrols {

QLabel* Text(QWidget* page, const char* text, const QRect& units)
{
    // Id 0 makes Place skip SetControlId, so labels carry no id.
    return Place(new QLabel(QString::fromLatin1(text), page), 0, units);
}

void Group(QWidget* page, const char* caption, const QRect& units)
{
    // lower() puts the frame behind its siblings, so it does not cover controls made before it.
    Place(new QGroupBox(QString::fromLatin1(caption), page), 0, units)->lower();
}

QLineEdit* Edit(QWidget* page, int id, const QRect& units, bool password)
{
    auto* edit = Place(new QLineEdit(page), id, units);
    if (password) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QCheckBox* Check(QWidget* page, int id, const char* text, const QRect& units)
{
    return Place(new QCheckBox(QString::fromLatin1(text), page), id, units);
}

QComboBox* List(QWidget* page, int id, const QRect& units, std::initializer_list<const char*> items)
{
    auto* list = Place(new QComboBox(page), id, units);
    for (const char* item : items) AddItem(list, item);
    return list;
}

void AddItem(QComboBox* list, const char* item) { list->addItem(QString::fromLatin1(item)); }

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

void SetText(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

}  // namespace plenk::pagecontrols
