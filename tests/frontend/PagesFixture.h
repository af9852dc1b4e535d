#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ModelFixture.h"
#include "support/SimUnitConnection.h"

// HOME and the XDG folders in a temporary directory for the life of the object, so default
// folders and saved files never touch the user's.
class CScratchHome {
public:
    CScratchHome() {
        char pattern[] = "/tmp/j3pages-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_path = made != nullptr ? made : "/tmp";
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_PICTURES_DIR", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old != nullptr, old != nullptr ? old : ""});
        }
        setenv("HOME", m_path.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_path + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_path + "/config").c_str(), 1);
        setenv("XDG_PICTURES_DIR", (m_path + "/Pictures").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (m_path + "/Documents").c_str(), 1);
        std::filesystem::create_directories(m_path + "/Pictures");
    }
    ~CScratchHome() {
        for (const Saved& s : m_saved) {
            if (s.had)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CScratchHome(const CScratchHome&) = delete;
    CScratchHome& operator=(const CScratchHome&) = delete;

    const std::string& Path() const { return m_path; }

private:
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    std::string m_path;
    std::vector<Saved> m_saved;
};

// A model in virtual time that has found the simulated unit on port "sim0", as the desktop does
// at start-up, with its folders in a scratch home.
struct CSimUnitFixture {
    CScratchHome home;
    CModelFixture f;
    CSimUnitConnection conn{f};

    CModel& Model() { return *f.model; }
    // FALSE when no unit was found.
    bool Connect(SimDeviceOptions options = {}, SimRevisions revisions = {}) {
        conn.Connect(options, revisions);
        return f.model->FirmwareStatus.Get() != CModelBase::FIRMWARE_UNKNOWN;
    }
    // Runs the loop until the condition holds (virtual time).
    template <class P>
    bool RunUntil(P&& done, DWORD timeoutMs = 600000) {
        return f.loop.RunUntil(std::forward<P>(done), timeoutMs);
    }
};
