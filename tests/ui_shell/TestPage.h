/*
 * Each hook appends one short string to a public list in order of arrival, so a test can compare a
 * whole sequence or count one entry.
 */
#pragma once
#include <string>
#include <vector>

#include "ui/Page.h"

// A page that records what reaches it; stands in for the pages of other areas.
class CTestPage final : public CPage {
public:
    CTestPage(CModel& model, const char* title, QWidget* parent = nullptr) : CPage(model, title, "Test.htm", parent) {
        WatchWhileShown({&model.Trace, &model.PortOpen});
    }
    std::vector<std::string> events;  // "shown", "hidden", "log:<line>", "serial", "timer:<id>", "msg:<n>"
    size_t Count(const std::string& event) const {
        size_t n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }

protected:
    // Subscribing must come before this hook; in the wrong order the entry differs and the test's
    // comparison fails.
    void OnPageShown() override { events.push_back(IsSubscribed() ? "shown" : "shown-unsubscribed"); }
    void OnPageHidden() override { events.push_back("hidden"); }
    LRESULT OnModelMessage(UINT msg, WPARAM, LPARAM) override {
        // Recorded as the offset from WM_APP, so WM_APP + 123 becomes "msg:123".
        events.push_back("msg:" + std::to_string(msg - WM_APP));
        return 0;
    }
    void OnLogLine(const std::string& line) override { events.push_back("log:" + line); }
    void OnSerialEvent(WPARAM, LPARAM) override { events.push_back("serial"); }
    void OnTimer(UINT_PTR id) override { events.push_back("timer:" + std::to_string(id)); }
};
