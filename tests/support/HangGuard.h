#pragma once

namespace plenk::test {

// The limit of a wait for an event that is sure to come: it only stops a
// test that hangs, so it holds on a machine many times busier than usual
// (sanitizer builds, a loaded CI runner). A verdict never rests on it.
inline constexpr int kHangGuardMs = 120000;

}  // namespace plenk::test
