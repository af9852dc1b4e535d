#pragma once
#include <memory>
#include <string>

#include "platform/SettingsBackend.h"

class QSettings;

// The user's settings through QSettings("Ulvanter", "J3 Utility"): an INI file under
// ~/.config/Ulvanter/ on Linux. Subkeys are groups ("Window").
//
// An INI file does not keep a number apart from a text: numbers are written as plain decimal
// numbers ("left=462"), as a person editing the file writes them, and read back as that text,
// which the settings read as a number where they expect one. The "dword:0000000a" form that
// earlier versions wrote (hexadecimal) still reads as a number; a text that itself begins with
// "dword:" or "string:" is stored behind "string:".
//
// A file that cannot be parsed makes the store closed: every read and write fails, so the
// program runs on its defaults and the damaged file is left as it was for the user to look at.
class CQSettingsBackend final : public ISettingsBackend {
public:
    CQSettingsBackend();
    ~CQSettingsBackend() override;
    CQSettingsBackend(const CQSettingsBackend&) = delete;
    CQSettingsBackend& operator=(const CQSettingsBackend&) = delete;

    bool IsOpen() const override { return m_open; }
    LONG Read(const std::string& subkey, const std::string& name, SettingsData& out) override;
    LONG Write(const std::string& subkey, const std::string& name, const SettingsData& value) override;
    LONG Flush() override;
    std::string Location() const override { return GetFileName(); }

    std::string GetFileName() const;

    // The stored forms, exposed for the file format's tests.
    static std::string EncodeNumber(DWORD value);
    static std::string EncodeText(const std::string& text);
    static SettingsData Decode(const std::string& stored);

private:
    std::unique_ptr<QSettings> m_settings;
    bool m_open;
};
