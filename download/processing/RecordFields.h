#pragma once
#include <charconv>
#include <optional>
#include <string_view>

namespace plenk {

// A number of a processing record's line, read as its writer writes it: the
// whole field, an optional minus and digits only. "104x", " 104" and "+104"
// are no number: a record that holds one was changed by something else.
template <typename Number>
std::optional<Number> WholeField(std::string_view field)
{
    Number value{};
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    if (field.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace plenk
