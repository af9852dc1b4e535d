#include "ui/TabView.h"

#include <QScrollArea>

#include "platform/Window.h"
#include "ui/CommandTesterPage.h"
#include "ui/ConfigurationPage.h"
#include "ui/FirmwarePage.h"
#include "ui/ImagePage.h"
#include "ui/Page.h"
#include "ui/PortPage.h"

namespace {

template <class P>
CPage* Make(CModel& model, QWidget* parent, const CPageServices&) {
    return new P(model, parent);
}

template <class P>
CPage* MakeWithFileDialogs(CModel& model, QWidget* parent, const CPageServices& services) {
    return new P(model, parent, services.fileDialogs);
}

CPage* MakePortPage(CModel& model, QWidget* parent, const CPageServices& services) {
    return new CPortPage(model, parent, services.ports);
}

// A page's place in the tabs: it scrolls when the window is smaller than the page, so the window
// may shrink below its default size (a screen at 200 % is only 540 points high). It asks for the
// page's whole size, where a scroll area would ask for no more than about 600 x 400.
class CPageScroller final : public QScrollArea {
public:
    CPageScroller(CPage* page, QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);  // no Tab stop of its own between the tabs and the page
        setAccessibleName(page->Title());
        // The tab's own panel shows through, as it does behind a page held directly.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setWidget(page);
    }
    QSize sizeHint() const override {
        const QWidget* page = widget();
        const QSize frame(2 * frameWidth(), 2 * frameWidth());
        return page != nullptr ? page->sizeHint().expandedTo(page->minimumSizeHint()) + frame : QScrollArea::sizeHint();
    }
};

struct PageEntry {
    int index;
    CPage* (*create)(CModel&, QWidget*, const CPageServices&);
};

// Every page of the main window: one line per page.
const PageEntry kPages[] = {
    {CTabView::PORT_PAGE, &MakePortPage},
    {CTabView::FIRMWARE_PAGE, &Make<CFirmwarePage>},
    {CTabView::CONFIGURATION_PAGE, &MakeWithFileDialogs<CConfigurationPage>},
    {CTabView::COMMAND_TESTER_PAGE, &Make<CCommandTesterPage>},
    {CTabView::CAPTURE_IMAGE_PAGE, &MakeWithFileDialogs<CImagePage>},
};

}  // namespace

CTabView::CTabView(CModel& model, HWND frame, QWidget* parent, const CPageServices& services)
    : QTabWidget(parent), m_model(model), m_frame(frame) {
    setDocumentMode(false);
    for (const PageEntry& entry : kPages) {
        if (services.portPageOnly && entry.index != PORT_PAGE) continue;
        InsertPage(entry.index, entry.create(m_model, this, services));
    }
    connect(this, &QTabWidget::currentChanged, this, [this] { OnCurrentChanged(); });
}

// Runs before the base class deletes the child widgets, so the page shown still exists when it is
// told.
CTabView::~CTabView() { HidePages(); }

CPage* CTabView::Page(int index) const { return index >= 0 && index < PAGE_COUNT ? m_pages[index] : nullptr; }

int CTabView::CurrentPageIndex() const {
    for (int i = 0; i < PAGE_COUNT; ++i) {
        // Without the null test an empty slot would match m_shown while no page is shown, giving
        // its index instead of -1.
        if (m_pages[i] != nullptr && m_pages[i] == m_shown) return i;
    }
    return -1;
}

void CTabView::InsertPage(int index, CPage* page) {
    if (index < 0 || index >= PAGE_COUNT || m_pages[index] != nullptr || page == nullptr) return;
    m_pages[index] = page;
    SetParent(page->GetHwnd(), m_frame);
    // Tabs stand in page order: after every existing page with a lower index.
    int position = 0;
    for (int i = 0; i < index; ++i) position += m_pages[i] != nullptr;
    const bool blocked = blockSignals(true);  // nothing is shown until a page is selected
    m_holders[index] = new CPageScroller(page, this);
    insertTab(position, m_holders[index], page->Title());
    blockSignals(blocked);
}

bool CTabView::SelectPage(int index) {
    CPage* page = Page(index);
    if (page == nullptr) return false;
    setCurrentWidget(m_holders[index]);
    OnCurrentChanged();
    return true;
}

int CTabView::ChooseStartPage(const std::string& port, int activePage, const std::array<bool, PAGE_COUNT>& exists) {
    if (port.empty() || activePage < 0 || activePage >= PAGE_COUNT || !exists[activePage]) return PORT_PAGE;
    return activePage;
}

void CTabView::SelectStartPage() {
    std::array<bool, PAGE_COUNT> exists{};
    for (int i = 0; i < PAGE_COUNT; ++i) exists[i] = m_pages[i] != nullptr;
    const std::string& port = m_model.Port.Get();
    const int stored = m_model.ActivePage.Get();
    m_startPage = ChooseStartPage(port, stored, exists);
    if (!port.empty() && stored >= 0 && stored < PAGE_COUNT && !exists[stored]) m_keptActivePage = stored;
    SelectPage(m_startPage);
    m_pageChanged = false;
}

int CTabView::PageIndexToStore() const {
    if (!m_pageChanged && m_keptActivePage >= 0) return m_keptActivePage;
    const int shown = CurrentPageIndex();
    // After HidePages() no page is shown and the start page is returned, so the index must be read
    // before that call.
    return shown >= 0 ? shown : m_startPage;
}

void CTabView::HidePages() {
    if (m_shown != nullptr) m_shown->PageHidden();
    m_shown = nullptr;
}

void CTabView::OnCurrentChanged() {
    CPage* page = nullptr;
    for (int i = 0; i < PAGE_COUNT; ++i)
        if (m_holders[i] != nullptr && m_holders[i] == currentWidget()) page = m_pages[i];
    if (page == m_shown) return;
    if (m_shown != nullptr) {
        m_shown->PageHidden();
        m_pageChanged = true;
    }
    m_shown = page;
    if (m_shown != nullptr) m_shown->PageShown();
}
