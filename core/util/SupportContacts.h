#pragma once

namespace plenk {

// The support desk that the messages and the About window name.
inline constexpr char kSupportNorthAmerica[] = "+1 800 555 0170";
inline constexpr char kSupportEurope[] = "+44 20 7946 0170";
inline constexpr char kSupportMail[] = "support@plenk.test";

}  // namespace plenk
