#pragma once
#include <QWidget>

// Shows a window and waits until it is active, so focus moves for real.
bool ShowActive(QWidget* window);
