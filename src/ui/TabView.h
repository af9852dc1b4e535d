#pragma once
#include <QTabWidget>
#include <array>
#include <string>

#include "model/Model.h"
#include "platform/Types.h"

class CPage;
class IFileDialogs;
class IPortSource;

// What the tab view's pages are given besides the model. Nothing of it is owned; all of it
// outlives the view.
struct CPageServices {
    IPortSource* ports = nullptr;         // the Port page's list; null: the system's ports
    IFileDialogs* fileDialogs = nullptr;  // the pages' file questions; null: the system's dialog
    // Only the Port page is made, so a test can put stand-in pages at the indexes of the others.
    bool portPageOnly = false;
};

// The main window's client: one tab per page, in the fixed page order below. The pages are
// created from the one list in TabView.cpp; a page that does not exist yet has no tab, and
// page indexes (ActivePage) keep their meaning whatever tabs exist.
class CTabView : public QTabWidget {
    Q_OBJECT

public:
    enum PageIndex : int {
        PORT_PAGE = 0,      // the default page
        FIRMWARE_PAGE = 1,  // its log receives the status lines
        CONFIGURATION_PAGE = 2,
        COMMAND_TESTER_PAGE = 3,
        CAPTURE_IMAGE_PAGE = 4,
        PAGE_COUNT = 5,
    };

    // frame: the window the pages' status lines and boxes go to (the main frame).
    CTabView(CModel& model, HWND frame, QWidget* parent = nullptr, const CPageServices& services = {});
    ~CTabView() override;

    // The page at a page index, null when it does not exist.
    CPage* Page(int index) const;
    // The page shown and its page index; null / -1 before a page was selected.
    CPage* CurrentPage() const { return m_shown; }
    int CurrentPageIndex() const;

    // Puts a page of the caller's at a free page index (tests, and pages built elsewhere).
    void InsertPage(int index, CPage* page);
    // Shows the page at index; false when there is none.
    bool SelectPage(int index);

    // The start page: ActivePage when a port is configured and that page exists, else the
    // Port page. Selects and shows it.
    void SelectStartPage();
    static int ChooseStartPage(const std::string& port, int activePage, const std::array<bool, PAGE_COUNT>& exists);
    // What ActivePage gets at shutdown: the page shown; a stored page that was passed over only
    // because it does not exist in this build stays as stored while the user has not changed
    // the page.
    int PageIndexToStore() const;
    // The page shown stops being shown (the frame is going away).
    void HidePages();

private:
    void OnCurrentChanged();

    CModel& m_model;
    HWND m_frame;
    std::array<CPage*, PAGE_COUNT> m_pages{};
    std::array<QWidget*, PAGE_COUNT> m_holders{};  // the tab of each page, which scrolls it
    CPage* m_shown = nullptr;
    int m_startPage = PORT_PAGE;
    int m_keptActivePage = -1;
    bool m_pageChanged = false;
};
