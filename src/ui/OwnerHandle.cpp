/*
 * Climbs the parent chain from the widget itself upward, testing each one by dynamic_cast.
 */
#include "ui/OwnerHandle.h"

#include <QWidget>

#include "platform/Window.h"

HWND OwnerHandle(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (const auto* window = dynamic_cast<const CWindow*>(w)) return window->GetHwnd();
    }
    return 0;
}
