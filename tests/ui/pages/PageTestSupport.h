#pragma once
#include <QCoreApplication>
#include <QWidget>

#include "frontend/PagesFixture.h"
#include "support/ScriptedFileDialogs.h"
#include "ui/Page.h"

// Runs the model's virtual loop and Qt's events together until the condition holds.
template <class P>
bool PumpUntil(CSimUnitFixture& unit, P&& done, DWORD timeoutMs = 600000) {
    QCoreApplication::processEvents();
    return unit.RunUntil(
        [&] {
            QCoreApplication::processEvents();
            return done();
        },
        timeoutMs);
}

// A page as the tab view holds it: its window's parent is the frame, so its status lines reach
// the fixture's frame; shown for the length of the object.
template <class P>
struct CShownPage {
    // extra: what the page takes after its parent (its file dialogs).
    template <class... Extra>
    explicit CShownPage(CSimUnitFixture& unit, Extra&&... extra) : page(unit.Model(), nullptr, extra...) {
        SetParent(page.GetHwnd(), unit.f.frame.GetHwnd());
        page.resize(640, 480);
        page.show();
        page.PageShown();
        QCoreApplication::processEvents();
    }
    ~CShownPage() { page.PageHidden(); }
    P page;
};
