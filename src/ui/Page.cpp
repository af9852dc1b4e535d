/*
 * Keeps a page's model subscriptions in step with its being shown and sorts incoming window
 * messages into virtual hooks. PageShown and PageHidden return early when the state already
 * matches, so a repeated call neither subscribes twice nor runs a hook twice. The watch list is
 * read in PageShown, so it has to be filled before then.
 */
#include "ui/Page.h"

#include <utility>

#include "serial/SerialLink.h"
#include "text/Messages.h"

CPage::CPage(CModel& model, QString title, std::string helpTopic, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(std::move(title)), m_helpTopic(std::move(helpTopic)) {}

CPage::~CPage() { Unsubscribe(); }

void CPage::WatchWhileShown(std::initializer_list<CEventSource*> values) {
    m_watched.insert(m_watched.end(), values.begin(), values.end());
}

void CPage::PageShown() {
    if (m_shown) return;
    m_shown = true;
    for (CEventSource* value : m_watched) value->Subscribe(GetHwnd());
    m_subscribed = true;
    OnPageShown();
}

void CPage::PageHidden() {
    if (!m_shown) return;
    m_shown = false;
    // The hook runs while the subscriptions still stand and IsSubscribed() is still true.
    OnPageHidden();
    Unsubscribe();
}

void CPage::Unsubscribe() {
    for (CEventSource* value : m_watched) value->Unsubscribe(GetHwnd());
    m_subscribed = false;
}

LRESULT CPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAGE_LOG:
            OnLogLine(TextFromLParam(lParam));
            return 0;
        case WM_SERIAL_EVENT:
            OnSerialEvent(wParam, lParam);
            return 0;
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        default:
            return OnModelMessage(msg, wParam, lParam);
    }
}

LRESULT CPage::OnModelMessage(UINT, WPARAM, LPARAM) { return 0; }
void CPage::OnLogLine(const std::string&) {}
void CPage::OnSerialEvent(WPARAM, LPARAM) {}
void CPage::OnTimer(UINT_PTR) {}
