#pragma once
#include "platform/Types.h"

class QWidget;

// The handle of the nearest window object at or above a widget, so that a message box asked
// for on behalf of a widget is owned by the page or dialog that holds it; 0 when none is.
HWND OwnerHandle(const QWidget* widget);
