#pragma once
#include "upload/metadata/editor/MetaDataFileArrays.h"
#include "upload/metadata/editor/MetaDataPaneRules.h"
#include "upload/metadata/editor/MetaDataText.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A pane described by one table: each row places a control and says which
// record field it shows, how a stored value maps to what is shown, how the
// field resets and how it looks when the files of a selection disagree.
// Panes derive from it and add their checks.
namespace plenk {

enum class FieldBinding {
    None,           // layout only (labels, markers, group boxes)
    Text,           // the text as stored
    TextOrUnknown,  // as Text, but an empty entry shows "Unknown"
    Integer,        // an int32 field shown as "%d" and re-read as a leading integer
    ExactList,      // the entry whose text equals the value (letter case significant)
    GenreList,      // the pane's genre list: the first entry that begins with the value, case ignored
    PositionList,   // the value is the entry's position ("" selects entry 0); stored as the position
    NoYesList,      // "0" selects "No", "1" "Yes"; stored "0" for "No", else "1"
    FrameRateList,  // the entry numerically equal within 0.01; stored only when the user picks another
    Share,          // the check box: "1" checked; in a selection stored only when the user changed it
};

enum class FieldReset { Keep, Empty, SelectFirst, MaskDefault, Check, Hide };

enum class MixedLook {
    Editable,             // disagreeing files show "(MultiValues)"; the field stays as it is
    Disabled,             // disagreeing: "(MultiValues)" and disabled; agreeing: enabled
    AlwaysMixedDisabled,  // in a selection always "(MultiValues)" and disabled
};

template <class Record>
struct PaneField {
    PaneFieldLayout layout;
    FieldBinding binding = FieldBinding::None;
    std::string Record::*text = nullptr;
    std::int32_t Record::*number = nullptr;
    std::vector<std::string> entries;  // fixed lists
    FieldReset reset = FieldReset::Keep;
    std::string mask;  // masked edits: "##:##"
    std::string maskDefault;
    int maxLength = 0;
    MixedLook mixed = MixedLook::Editable;
    bool alwaysDisabled = false;
};

// Picks the entry for a stored value by the binding's rule (-1 none).
int EntryForValue(FieldBinding binding, const std::vector<std::string>& entries, const std::string& value);
// Splits a comma-separated genre list: no empty tokens, no trimming, plus
// one empty entry when any genre was found.
std::vector<std::string> GenreEntries(const std::string& genreList);

template <class Record>
class FieldTablePane : public MetaDataPaneRules {
public:
    using Field = PaneField<Record>;

    FieldTablePane(std::vector<Record>& files, std::vector<Field> fields) : m_files(files), m_fields(std::move(fields))
    {
        for (const Field& field : m_fields) m_layout.push_back(field.layout);
    }

    void SetGenreList(std::string genreList) { m_genreList = std::move(genreList); }

    const std::vector<PaneFieldLayout>& Layout() const override { return m_layout; }

    // The position of the control with id `id` in the table (-1 none).
    int IndexOf(int id) const
    {
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].layout.id == id) return static_cast<int>(i);
        return -1;
    }

    void ResetFields(PaneValues& values) override
    {
        values.resize(m_fields.size());
        for (std::size_t i = 0; i < m_fields.size(); ++i) ResetField(m_fields[i], values[i]);
    }

    void ShowItem(int file, PaneValues& values) override
    {
        values.resize(m_fields.size());
        const Record& record = m_files.at(file);
        for (std::size_t i = 0; i < m_fields.size(); ++i) ShowValue(m_fields[i], record, values[i]);
    }

    void ShowSelection(const std::vector<int>& files, PaneValues& values) override
    {
        values.resize(m_fields.size());
        if (files.empty()) return;
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            const Field& field = m_fields[i];
            FieldState& state = values[i];
            if (field.binding == FieldBinding::None) continue;
            const bool agree = field.mixed != MixedLook::AlwaysMixedDisabled && Agree(field, files);
            if (field.binding == FieldBinding::Share) {
                // Mixed flags show as a third state; the box is stored only when the user sets it.
                state.check = agree ? ShareMark(m_files.at(files.back()).*field.text) : CheckMark::Mixed;
            } else if (agree) {
                ShowValue(field, m_files.at(files.front()), state);
                if (field.mixed == MixedLook::Disabled) state.enabled = true;
            } else {
                ShowMixed(field, state);
            }
            if (field.alwaysDisabled) state.enabled = false;
        }
    }

    void StoreItem(const PaneValues& values, const PaneValues& shown, int file) override
    {
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            StoreValue(m_fields[i], values.at(i), shown.at(i), m_files.at(file), false);
    }

    void StoreSelection(const PaneValues& values, const PaneValues& shown, const std::vector<int>& files) override
    {
        for (int file : files)
            for (std::size_t i = 0; i < m_fields.size(); ++i)
                StoreValue(m_fields[i], values.at(i), shown.at(i), m_files.at(file), true);
    }

protected:
    const std::vector<Field>& Fields() const { return m_fields; }
    std::vector<Record>& Files() { return m_files; }

    void ResetField(const Field& field, FieldState& state) const
    {
        switch (field.reset) {
            case FieldReset::Keep:
                break;
            case FieldReset::Empty:
                state.text.clear();
                break;
            case FieldReset::SelectFirst:
                if (!state.entries.empty()) state.Select(0);
                break;
            case FieldReset::MaskDefault:
                state.mask = field.mask;
                state.text = field.maskDefault;
                break;
            case FieldReset::Check:
                state.check = CheckMark::Checked;
                break;
            case FieldReset::Hide:
                state.text.clear();
                state.visible = false;
                break;
        }
        if (field.binding == FieldBinding::GenreList) state.SetEntries(GenreEntries(m_genreList));
        if (field.maxLength > 0) state.maxLength = field.maxLength;
        if (field.alwaysDisabled) state.enabled = false;
    }

    static CheckMark ShareMark(const std::string& value)
    {
        return LeadingInteger(value) == 1 ? CheckMark::Checked : CheckMark::Unchecked;
    }

    static bool IsList(FieldBinding binding)
    {
        return binding == FieldBinding::ExactList || binding == FieldBinding::GenreList ||
               binding == FieldBinding::PositionList || binding == FieldBinding::NoYesList ||
               binding == FieldBinding::FrameRateList;
    }

    static void ShowValue(const Field& field, const Record& record, FieldState& state)
    {
        switch (field.binding) {
            case FieldBinding::None:
                return;
            case FieldBinding::Text:
                state.text = record.*field.text;
                return;
            case FieldBinding::TextOrUnknown:
                state.text = (record.*field.text).empty() ? std::string("Unknown") : record.*field.text;
                return;
            case FieldBinding::Integer:
                state.text = std::to_string(record.*field.number);
                return;
            case FieldBinding::Share:
                state.check = ShareMark(record.*field.text);
                return;
            case FieldBinding::GenreList:
                state.Select(EntryForValue(field.binding, state.entries, record.*field.text));
                return;
            case FieldBinding::ExactList:
            case FieldBinding::PositionList:
            case FieldBinding::NoYesList:
            case FieldBinding::FrameRateList:
                state.SetEntries(field.entries);
                state.Select(EntryForValue(field.binding, state.entries, record.*field.text));
                return;
        }
    }

    static void ShowMixed(const Field& field, FieldState& state)
    {
        if (IsList(field.binding)) {
            if (field.binding != FieldBinding::GenreList) state.SetEntries(field.entries);
            state.Select(state.AddEntry(kMultiValues, field.binding == FieldBinding::GenreList));
        } else {
            state.mask.clear();  // plain text while it shows "(MultiValues)"
            state.text = kMultiValues;
        }
        if (field.mixed != MixedLook::Editable) state.enabled = false;
    }

    bool Agree(const Field& field, const std::vector<int>& files) const
    {
        const Record& first = m_files.at(files.front());
        for (int file : files) {
            const Record& other = m_files.at(file);
            if (field.number ? other.*field.number != first.*field.number : other.*field.text != first.*field.text)
                return false;
        }
        return true;
    }

    static void StoreValue(const Field& field, const FieldState& state, const FieldState& shown, Record& record,
                           bool severalFiles)
    {
        if (field.binding == FieldBinding::None) return;
        if (field.binding == FieldBinding::Share) {
            const bool changed = state.check != shown.check;
            if (state.check == CheckMark::Mixed || (severalFiles && !changed)) return;
            record.*field.text = state.check == CheckMark::Checked ? "1" : "0";
            return;
        }
        if (severalFiles && state.text == kMultiValues) return;
        switch (field.binding) {
            case FieldBinding::Integer:
                record.*field.number = LeadingInteger(state.text);
                return;
            case FieldBinding::PositionList:
                record.*field.text = std::to_string(state.selected);
                return;
            case FieldBinding::NoYesList:
                record.*field.text = state.text == "No" ? "0" : "1";
                return;
            case FieldBinding::FrameRateList:
                // The list names the rates in its own spelling ("25" for "25.00"):
                // the stored rate is replaced only when the user picked another entry.
                if (state.selected != shown.selected) record.*field.text = state.text;
                return;
            default:
                record.*field.text = state.text;
                return;
        }
    }

    std::vector<Record>& m_files;
    std::vector<Field> m_fields;
    std::vector<PaneFieldLayout> m_layout;
    std::string m_genreList;
};

}  // namespace plenk
