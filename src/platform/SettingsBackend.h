#pragma once
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "platform/Types.h"

// A settings value as the store keeps it: a 32-bit number or a text, like the two value
// kinds of the desktop's per-user settings key.
using SettingsData = std::variant<DWORD, std::string>;

// One key of per-user settings with optional subkeys ("Window"). Results are 0 or an errno.
class ISettingsBackend {
public:
    virtual ~ISettingsBackend() = default;
    // False when the store could not be opened or is damaged: every Read then fails.
    virtual bool IsOpen() const = 0;
    virtual LONG Read(const std::string& subkey, const std::string& name, SettingsData& out) = 0;
    virtual LONG Write(const std::string& subkey, const std::string& name, const SettingsData& value) = 0;
    virtual LONG Flush() { return 0; }
    // Where the settings are kept, for messages (the file's path); empty when nowhere a user
    // could look.
    virtual std::string Location() const { return {}; }
};

// Tests and programs without a settings file.
class CMemorySettingsBackend final : public ISettingsBackend {
public:
    bool IsOpen() const override { return m_open; }
    LONG Read(const std::string& subkey, const std::string& name, SettingsData& out) override;
    LONG Write(const std::string& subkey, const std::string& name, const SettingsData& value) override;

    void SetOpen(bool open) { m_open = open; }
    void SetFailWrites(bool fail) { m_failWrites = fail; }
    std::optional<SettingsData> Get(const std::string& subkey, const std::string& name) const;
    int WriteCount() const { return m_writes; }
    const std::map<std::pair<std::string, std::string>, SettingsData>& Values() const { return m_values; }

private:
    std::map<std::pair<std::string, std::string>, SettingsData> m_values;
    bool m_open = true;
    bool m_failWrites = false;
    int m_writes = 0;
};
