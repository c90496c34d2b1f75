#pragma once
#include <string>

// Texts and tests the metadata editors share.
namespace plenk {

// Shown by a pane field whose files disagree; never stored.
inline constexpr const char* kMultiValues = "(MultiValues)";
// The first line of every error box of the editors.
inline constexpr const char* kErrorsHeading = "Please correct the following errors:\n";

// True when every character is an ASCII letter or digit; the empty text too.
bool IsAlphaNumericText(const std::string& text);

// Empty, or one to three spaces; four spaces or more are not blank.
bool IsBlankText(const std::string& text);

// "(MultiValues)" in any letter case (the checks let it pass; the stores
// compare exactly).
bool IsMultiValuesText(const std::string& text);

bool EqualsIgnoringCase(const std::string& a, const std::string& b);
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix);

}  // namespace plenk
