/*
 * Moves settings between typed values and the settings store. A load runs from a LoadItem overload
 * through ReadNumber or ReadText to Read, which asks the backend; a save runs from SaveItem to
 * Write. Results are LONG codes with 0 for success, and the typed outputs are assigned only on
 * success, so a caller's default survives a failed load.
 */
#include "model/Persistent.h"

#include <cerrno>
#include <cstdint>

namespace {

// The most one text value may hold, as the desktop store allows for one value.
constexpr size_t kMaxTextBytes = 2 * 1024 * 1024;

// Digits only, up to 0xFFFFFFFF; no sign, blank or base prefix.
bool ParseDecimal(const std::string& text, DWORD& value) {
    // Ten digits is the length of 4294967295, so the 64-bit sum cannot overflow: "4294967296"
    // passes the loop and is refused by the range check after it. Leading zeros count towards the
    // ten.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<DWORD>(v);
    return true;
}

}  // namespace

// Holds the backend by reference, so the backend must outlive this object.
CAppInfoBase::CAppInfoBase(ISettingsBackend& backend, UINT keyId) : m_backend(backend), m_keyPath(LoadString(keyId)) {}

CAppInfoBase::~CAppInfoBase() = default;

LONG CAppInfoBase::Read(const std::string& subkey, const std::string& name, SettingsData& out) {
    // A closed store is answered with EBADF here, before the backend is asked.
    if (!m_backend.IsOpen()) return EBADF;
    return m_backend.Read(subkey, name, out);
}

LONG CAppInfoBase::Write(const std::string& subkey, const std::string& name, const SettingsData& value) {
    if (!m_backend.IsOpen()) return EBADF;
    return m_backend.Write(subkey, name, value);
}

LONG CAppInfoBase::Flush() {
    if (!m_backend.IsOpen()) return EBADF;
    return m_backend.Flush();
}

LONG CAppInfoBase::ReadNumber(const std::string& subkey, const std::string& name, DWORD& out) {
    SettingsData data;
    if (const LONG result = Read(subkey, name, data)) return result;
    if (const DWORD* number = std::get_if<DWORD>(&data)) {
        out = *number;
        return 0;
    }
    // A settings file edited by hand says "Trace=1": a plain decimal number is meant as one.
    return ParseDecimal(std::get<std::string>(data), out) ? 0 : static_cast<LONG>(ERROR_INVALID_DATA);
}

LONG CAppInfoBase::ReadText(const std::string& name, std::string& out) {
    SettingsData data;
    if (const LONG result = Read(name, data)) return result;
    // Points into data, so the text can be moved out below; null when the stored value is a
    // number.
    std::string* text = std::get_if<std::string>(&data);
    if (text == nullptr || text->size() > kMaxTextBytes) return static_cast<LONG>(ERROR_INVALID_DATA);
    out = std::move(*text);
    return 0;
}

namespace persist_detail {

LONG LoadItem(CAppInfoBase& appInfo, const std::string& name, int& value) {
    DWORD raw = 0;
    const LONG result = appInfo.ReadNumber(name, raw);
    // Undoes the cast in SaveItem: -1 is stored as 4294967295 and comes back as -1.
    if (result == 0) value = static_cast<int>(raw);
    return result;
}

LONG LoadItem(CAppInfoBase& appInfo, const std::string& name, DWORD& value) { return appInfo.ReadNumber(name, value); }

LONG LoadItem(CAppInfoBase& appInfo, const std::string& name, std::string& value) {
    return appInfo.ReadText(name, value);
}

LONG SaveItem(CAppInfoBase& appInfo, const std::string& name, int value) {
    return appInfo.Write(name, SettingsData(static_cast<DWORD>(value)));
}

LONG SaveItem(CAppInfoBase& appInfo, const std::string& name, DWORD value) {
    return appInfo.Write(name, SettingsData(value));
}

LONG SaveItem(CAppInfoBase& appInfo, const std::string& name, const std::string& value) {
    return appInfo.Write(name, SettingsData(value));
}

}  // namespace persist_detail
