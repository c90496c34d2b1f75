#pragma once
#include <functional>

namespace plenk {

// Runs a call later on a window's thread; a call for a window that is gone
// is dropped. A toolkit-free controller hands its worker's results to its
// window through the one its window gives it.
using PostToWindow = std::function<void(std::function<void()>)>;

}  // namespace plenk
