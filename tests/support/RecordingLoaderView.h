#pragma once
#include <string>
#include <vector>

#include "frontend/LoaderDialogRun.h"

// The loader dialog's widgets for tests of a loader run: records what the run shows, as the
// dialog would show it.
class CRecordingLoaderView final : public ILoaderDialogView {
public:
    void AppendLogLine(const std::string& line) override { log.push_back(line); }
    void SetTitle(const std::string& text) override { title = text; }
    void SetProgressRange(DWORD r) override { range = r; }
    void SetProgressPosition(DWORD p) override { position = p; }
    void SetRateText(const std::string& text) override {
        rate = text;
        ++rateCalls;
        if (!text.empty()) rates.push_back(text);
    }
    void SetButtonText(const std::string& text) override { button = text; }
    bool HasCloseButton() const override { return closeButton; }
    bool ShowsRate() const override { return showsRate; }
    void BeginWait() override { ++wait; }
    void EndWait() override { --wait; }
    void EndDialog(int r) override { results.push_back(r); }

    std::vector<std::string> log;
    std::vector<std::string> rates;  // every text shown under the bar, in order
    std::string rate;                // the one it shows now
    size_t rateCalls = 0;            // texts handed over, empty ones included
    std::string title, button = "Cancel";
    bool closeButton = true;  // false: shown as at a terminal
    bool showsRate = true;    // false: a terminal's view, which has no text under a bar
    DWORD range = 0, position = 0;
    int wait = 0;
    std::vector<int> results;
};
