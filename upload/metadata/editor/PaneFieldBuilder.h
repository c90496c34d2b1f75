/*
 * Builds a PaneField in one expression: the constructor sets widget, label, id and place, the
 * chained calls add settings, and a conversion yields the finished field. Where two calls touch
 * the same setting, the later one wins. The free functions at the end preset fields that recur
 * across panes.
 */
#pragma once
#include "upload/metadata/editor/FieldTablePane.h"

#include <string>
#include <utility>
#include <vector>

// Reads a pane table row by row: Field<R>(Edit, "Title:", 1027, 45, 7, 105, 12).Shows(&R::Title).Reset(Empty).
namespace plenk {

// The setters return a reference to this same object, so a chain begun on a temporary has to be
// converted or copied before the full expression ends.
template <class Record>
class Field {
public:
    Field(FieldWidget widget, std::string label, int id, int x, int y, int width, int height)
    {
        m_field.layout.widget = widget;
        m_field.layout.label = std::move(label);
        m_field.layout.id = id;
        m_field.layout.x = x;
        m_field.layout.y = y;
        m_field.layout.width = width;
        m_field.layout.height = height;
    }
    Field& Shows(std::string Record::*text, FieldBinding binding = FieldBinding::Text)
    {
        m_field.text = text;
        m_field.binding = binding;
        return *this;
    }
    // Use either this or Shows for a field: each sets its own member pointer and leaves the
    // other's in place, while the binding is that of the last call.
    Field& ShowsNumber(std::int32_t Record::*number)
    {
        m_field.number = number;
        m_field.binding = FieldBinding::Integer;
        return *this;
    }
    Field& Entries(std::vector<std::string> entries)
    {
        m_field.entries = std::move(entries);
        return *this;
    }
    Field& Reset(FieldReset reset)
    {
        m_field.reset = reset;
        return *this;
    }
    // Also switches the reset to MaskDefault, so a Reset earlier in the chain is lost and a later
    // one replaces it.
    Field& Mask(std::string mask, std::string defaultText)
    {
        m_field.mask = std::move(mask);
        m_field.maskDefault = std::move(defaultText);
        m_field.reset = FieldReset::MaskDefault;
        return *this;
    }
    Field& MaxLength(int length)
    {
        m_field.maxLength = length;
        return *this;
    }
    Field& Digits()
    {
        m_field.layout.digitsOnly = true;
        return *this;
    }
    Field& WhenMixed(MixedLook look)
    {
        m_field.mixed = look;
        return *this;
    }
    Field& AlwaysDisabled()
    {
        m_field.alwaysDisabled = true;
        return *this;
    }
    Field& Caption(std::string caption)
    {
        m_field.layout.caption = std::move(caption);
        return *this;
    }
    Field& LabelId(int id)
    {
        m_field.layout.labelId = id;
        return *this;
    }
    Field& LabelWidth(int width)
    {
        m_field.layout.labelWidth = width;
        return *this;
    }
    // Implicit, so that a chain can stand directly where a PaneField is expected, such as in a
    // table's initializer list. It returns a copy.
    operator PaneField<Record>() const { return m_field; }

private:
    PaneField<Record> m_field;
};

// The "* Required" marker beside a field, hidden until a check needs it.
template <class Record>
Field<Record> RequiredMarker(int id, int x, int y)
{
    // The size is fixed at 45 by 8 and the label stays empty; the visible text is the caption.
    return Field<Record>(FieldWidget::Marker, "", id, x, y, 45, 8).Caption("* Required").Reset(FieldReset::Hide);
}

// The Share box (control 1400) every pane carries.
template <class Record>
Field<Record> ShareBox(const char* caption, const char* label, int x, int y, int width)
{
    // Record must have a std::string member named IsShared, or the template does not compile for
    // it.
    return Field<Record>(FieldWidget::Check, label, 1400, x, y, width, 10)
        .Caption(caption)
        .Shows(&Record::IsShared, FieldBinding::Share)
        .Reset(FieldReset::Check);
}

}  // namespace plenk
