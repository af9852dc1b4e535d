/*
 * Supplies the fixture and the fake machine that the model tests share. SetUp redirects
 * XDG_DATA_HOME to a fresh temporary directory before it builds the model, then connects the
 * scripted port and the recording window. TearDown destroys the model before it restores the
 * variable and deletes the directory. The fake writes its counts into a MachineCalls held by the
 * test.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/MessageLoop.h"
#include "platform/VirtualLoop.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedLink.h"

// What a fake machine was asked to do; outlives the machine, which the model may destroy.
struct MachineCalls {
    int serialEvents = 0;
    int timers = 0;
    int releases = 0;
    int destroyed = 0;
    // Holds one code for each EndOnLostPort call, in call order.
    std::vector<DWORD> lostPortErrors;
};

// Implements the contact interface and also serves as a task machine, so one class fills both
// slots. It does not finish by itself: m_finished changes on a lost port or when a test sets it.
class CFakeMachine final : public IContactStateMachine {
public:
    CFakeMachine(MachineCalls& calls, bool finished) : m_calls(calls), m_finished(finished) {}
    ~CFakeMachine() override { ++m_calls.destroyed; }
    BOOL Cancel() override { return FALSE; }
    BOOL CancelWith(const CResult&) override { return FALSE; }
    BOOL IsFinished() const override { return m_finished; }
    // Counts only and leaves the model's slot alone, so clearing the slot is up to the model.
    void Release() override { ++m_calls.releases; }
    LRESULT OnSerialEvent(UINT, WPARAM, LPARAM, BOOL& handled) override {
        ++m_calls.serialEvents;
        handled = TRUE;
        return 0;
    }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL& handled) override {
        ++m_calls.timers;
        handled = TRUE;
        return 0;
    }
    BOOL ClosePort() override { return TRUE; }
    BOOL Connect() override { return TRUE; }
    BOOL QueryRevisions() override { return TRUE; }
    const CResult& GetResult() const override { return m_result; }
    void EndOnLostPort(const CResult& loss) override {
        m_calls.lostPortErrors.push_back(loss.code);
        m_finished = true;
    }
    void SetTraceSink(std::function<void(const std::string&)>) override {}

    MachineCalls& m_calls;
    bool m_finished;
    CResult m_result;
};

// A model on an in-memory store and a scripted port, in virtual time, with its data folder in
// a temporary directory.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array rather
        // than a pointer to a literal.
        char pattern[] = "/tmp/j3model-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        // Copied into a string because setenv may invalidate the text that getenv returned.
        if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome = old;
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        model = std::make_unique<CModel>(store, J3MachineFactory());
        model->m_port.SetLinkFactory(&links);
        model->SetWindow(frame.GetHwnd());
    }
    void TearDown() override {
        // The model goes first, while its store, window, loop and data folder still exist.
        model.reset();
        // The XDG rules treat an empty variable like an unset one, so both are restored by
        // removing it.
        if (oldDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        std::filesystem::remove_all(home);
    }
    void OpenRunningUnit() {
        // The port has to be open before the status is set, since the status reads as unknown
        // while it is closed. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(model->OpenPort("ttyUSB0"));
        model->FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
    }

    // Members are destroyed in reverse order, so the loop, store, links and window declared above
    // the model outlive it.
    CVirtualLoop loop;
    CMessageLoopScope scope{loop};
    CMemorySettingsBackend store;
    CScriptedLinkFactory links;
    CRecordingWindow frame;
    CScriptedMessageBox boxes;
    std::unique_ptr<CModel> model;
    std::string home;
    std::string oldDataHome;
};
