#pragma once
#include "core/util/PostToWindow.h"
#include "shell/widgets/PostQueued.h"

#include <QObject>

namespace plenk {

// Posts to `window`'s thread; Qt drops what is still queued when the window goes.
inline PostToWindow PostTo(QObject* window)
{
    return [window](std::function<void()> call) { PostQueued(window, std::move(call)); };
}

}  // namespace plenk
