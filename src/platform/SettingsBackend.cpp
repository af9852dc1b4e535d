/*
 * Keeps settings in a map keyed by the subkey and name pair, with switches that make calls fail
 * with errno codes on demand.
 */
#include "platform/SettingsBackend.h"

#include <cerrno>

LONG CMemorySettingsBackend::Read(const std::string& subkey, const std::string& name, SettingsData& out) {
    if (!m_open) return EBADF;
    auto it = m_values.find({subkey, name});
    if (it == m_values.end()) return ENOENT;
    out = it->second;
    return 0;
}

// Both checks come before the map is touched, so a refused write changes neither the stored value
// nor the count.
LONG CMemorySettingsBackend::Write(const std::string& subkey, const std::string& name, const SettingsData& value) {
    if (!m_open) return EBADF;
    if (m_failWrites) return EIO;
    m_values[{subkey, name}] = value;
    ++m_writes;
    return 0;
}

// Ignores m_open, so a stored value can be inspected even while Read answers EBADF.
std::optional<SettingsData> CMemorySettingsBackend::Get(const std::string& subkey, const std::string& name) const {
    auto it = m_values.find({subkey, name});
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}
