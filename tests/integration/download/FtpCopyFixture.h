#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "download/FtpCopy.h"
#include "files/FirmwareFiles.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/SettingsBackend.h"
#include "platform/ThreadLoop.h"
#include "support/FtpServerProcess.h"
#include "support/ModelFixture.h"
#include "support/TempFolder.h"

// What a copy run showed: its log, how it ended, whether it switched to "Close".
class CRecordingCopyView final : public IFtpCopyView {
public:
    void AppendLogLine(const std::string& line) override { log.push_back(line); }
    void EndDialog(int result) override { ended = result; }
    void ShowCloseButton() override { closeShown = true; }
    void BeginWaitCursor() override { ++waitCursor; }
    void EndWaitCursor() override { --waitCursor; }

    std::vector<std::string> log;
    int ended = 0;
    bool closeShown = false;
    int waitCursor = 0;
};

// A model with its frame on a real-time loop, a served folder with "J3/firmware" and a local
// firmware folder below a parent of its own (so that writes outside it can be seen).
class FtpCopyFixture : public ::testing::Test {
protected:
    FtpCopyFixture() {
        std::filesystem::create_directories(ServedFolder());
        std::filesystem::create_directories(LocalFolder());
    }
    ~FtpCopyFixture() override { copy.reset(); }

    std::string ServedFolder() const { return m_root / "served/J3/firmware"; }
    std::string LocalFolder() const { return m_root / "parent/firmware"; }
    std::string ParentFolder() const { return m_root / "parent"; }
    void Serve(const std::string& name, const std::string& content) const {
        m_root.Write("served/J3/firmware/" + name, content);
    }
    void Keep(const std::string& name, const std::string& content) const {
        m_root.Write("parent/firmware/" + name, content);
    }
    std::string Local(const std::string& name) const { return CTempFolder::ReadAll(LocalFolder() + "/" + name); }
    std::string Hex(size_t size, unsigned char first) const { return ObjcopyHex(m_root.Path(), size, first); }
    static std::set<std::string> Entries(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    bool StartServer() {
        if (!server.Start(m_root / "served")) return false;
        model.FtpServer.Set(server.Url());
        return true;
    }
    bool StartScriptedServer(const std::vector<std::string>& options) {
        if (!server.StartScripted(m_root / "served", options)) return false;
        model.FtpServer.Set(server.Url());
        return true;
    }

    // Scans the local folder and starts a copy into it.
    void StartCopy(FtpTimeouts timeouts = {}) {
        files.Scan(LocalFolder());
        copy = std::make_unique<CFtpCopy>(model, LocalFolder(), files, view, timeouts);
        copy->Run();
    }
    // Until the run ends the dialog or shows "Close".
    bool WaitForEnd(DWORD timeoutMs = 60000) {
        return loop.RunUntil([&] { return view.ended != 0 || view.closeShown; }, timeoutMs);
    }
    // For conditions that no message announces (a file growing): the loop looks again every 20 ms.
    bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 30000) {
        CRecordingWindow ticker;
        SetTimer(ticker.GetHwnd(), 1, 20);
        const bool met = loop.RunUntil(condition, timeoutMs);
        KillTimer(ticker.GetHwnd(), 1);
        return met;
    }
    bool RunCopy(FtpTimeouts timeouts = {}) {
        StartCopy(timeouts);
        return WaitForEnd();
    }
    // The log lines in order, only those that start with one of the prefixes.
    std::vector<std::string> LinesStartingWith(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> lines;
        for (const std::string& line : view.log) {
            for (const std::string& prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    }
    bool Logged(const std::string& line) const {
        for (const std::string& l : view.log) {
            if (l == line) return true;
        }
        return false;
    }
    std::string LogText() const {
        std::string text;
        for (const std::string& line : view.log) text += line + "\n";
        return text;
    }

    CTempFolder m_root;
    CThreadLoop loop;
    CMessageLoopScope scope{loop};
    CScriptedMessageBox boxes;
    CMemorySettingsBackend settings;
    CModel model{settings, J3MachineFactory()};
    CTestFrame frame{model};
    CFirmwareFilesJ3 files{&model};
    CFtpServerProcess server;
    CRecordingCopyView view;
    std::unique_ptr<CFtpCopy> copy;
};
