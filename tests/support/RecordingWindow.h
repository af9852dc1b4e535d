#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/Window.h"

// A window that records every message it receives, optionally reacting to each.
class CRecordingWindow : public CWindow {
public:
    struct Received {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        received.push_back({msg, wParam, lParam});
        if (onMessage) onMessage(msg, wParam, lParam);
        return 0;
    }
    size_t Count(UINT msg) const {
        size_t n = 0;
        for (const Received& r : received) n += r.msg == msg;
        return n;
    }
    std::vector<Received> received;
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;
};

// Records the boxes shown and answers from a script (IDOK/IDNO when the script runs out).
class CScriptedMessageBox : public IMessageBox {
public:
    struct Shown {
        std::string text, caption;
        UINT style;
    };
    CScriptedMessageBox() { SetMessageBoxHandler(this); }
    ~CScriptedMessageBox() override { SetMessageBoxHandler(nullptr); }
    int Show(HWND, const std::string& text, const std::string& caption, UINT style) override {
        shown.push_back({text, caption, style});
        // A real box runs the loop while it is open: messages, timers and serial events go on.
        if (whileOpen) whileOpen();
        if (openMs != 0)
            if (IMessageLoop* loop = GetMessageLoop()) loop->RunUntil([] { return false; }, openMs);
        if (!answers.empty()) {
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
    }
    bool AnswersWithoutAsking() const override { return withoutAsking; }
    // A box ended from outside (a signal answering a job's question): the answer given.
    void Answer(HWND, int answer) override { answeredFromOutside.push_back(answer); }
    std::vector<Shown> shown;
    std::vector<int> answers;
    std::vector<int> answeredFromOutside;
    // As the command line's boxes: answered by a rule, read by no one.
    bool withoutAsking = false;
    // The "open" mode: whileOpen runs as the box appears, then the loop runs for openMs of its
    // clock before the box is answered.
    std::function<void()> whileOpen;
    DWORD openMs = 0;
};
