#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "model/Observable.h"
#include "platform/SettingsBackend.h"
#include "text/Format.h"
#include "text/StringTable.h"

// The user's settings key ("Software\Ulvanter\J3 Utility") in the program's settings store.
// Values of the key itself use the empty subkey; the window placement lives in "Window".
// When the store could not be opened or is damaged, every read and every write fails, so the
// defaults are used and a damaged store is left as it was found.
class CAppInfoBase {
public:
    explicit CAppInfoBase(ISettingsBackend& backend, UINT keyId = IDS_SETTINGS_KEY);
    virtual ~CAppInfoBase();
    CAppInfoBase(const CAppInfoBase&) = delete;
    CAppInfoBase& operator=(const CAppInfoBase&) = delete;

    bool IsOpen() const { return m_backend.IsOpen(); }
    std::string Location() const { return m_backend.Location(); }
    const std::string& GetKeyPath() const { return m_keyPath; }

    LONG Read(const std::string& name, SettingsData& out) { return Read({}, name, out); }
    LONG Write(const std::string& name, const SettingsData& value) { return Write({}, name, value); }
    LONG Read(const std::string& subkey, const std::string& name, SettingsData& out);
    LONG Write(const std::string& subkey, const std::string& name, const SettingsData& value);
    LONG Flush();

    // 32-bit values, stored as numbers or as plain decimal texts (how a settings file keeps
    // them); any other text is not a number: the read fails with ERROR_INVALID_DATA.
    LONG ReadNumber(const std::string& name, DWORD& out) { return ReadNumber({}, name, out); }
    LONG ReadNumber(const std::string& subkey, const std::string& name, DWORD& out);
    // Texts. A stored number is not a text: the read fails with ERROR_INVALID_DATA; so does a
    // text longer than the store's limit for one value.
    LONG ReadText(const std::string& name, std::string& out);

private:
    ISettingsBackend& m_backend;
    std::string m_keyPath;
};

template <class TModel>
class CAppInfoT : public CAppInfoBase {
public:
    using CAppInfoBase::CAppInfoBase;
};

// A setting that loads itself from and saves itself to the settings key.
class IPersistentValue {
public:
    virtual ~IPersistentValue() = default;
    virtual LONG Load(CAppInfoBase& appInfo) = 0;
    // 0 also when nothing had to be written.
    virtual LONG Save(CAppInfoBase& appInfo) = 0;
};

namespace persist_detail {

LONG LoadItem(CAppInfoBase& appInfo, const std::string& name, int& value);
LONG LoadItem(CAppInfoBase& appInfo, const std::string& name, DWORD& value);
LONG LoadItem(CAppInfoBase& appInfo, const std::string& name, std::string& value);
LONG SaveItem(CAppInfoBase& appInfo, const std::string& name, int value);
LONG SaveItem(CAppInfoBase& appInfo, const std::string& name, DWORD value);
LONG SaveItem(CAppInfoBase& appInfo, const std::string& name, const std::string& value);

// Loads one item into the saved copy, which the value then takes: on failure the saved copy
// stays as it was (the default until something was read or written).
template <class T>
LONG Load(CAppInfoBase& appInfo, const std::string& name, T& saved) {
    T read{};
    const LONG result = LoadItem(appInfo, name, read);
    if (result == 0) saved = read;
    return result;
}

// Writes one item only when it differs from the saved copy; a failed write keeps the old
// saved copy so the value is tried again at the next save.
template <class T>
LONG Save(CAppInfoBase& appInfo, const std::string& name, const T& value, T& saved) {
    if (value == saved) return 0;
    const LONG result = SaveItem(appInfo, name, value);
    if (result == 0) saved = value;
    return result;
}

}  // namespace persist_detail

// T = int, DWORD or std::string.
template <class T>
class CPersistentValue : public CObservableValue<T>, public IPersistentValue {
public:
    CPersistentValue(UINT message, std::string valueName, T defaultValue = T{})
        : CObservableValue<T>(message, defaultValue), m_saved(defaultValue), m_valueName(std::move(valueName)) {}

    LONG Load(CAppInfoBase& appInfo) override {
        const LONG result = persist_detail::Load(appInfo, m_valueName, m_saved);
        this->Restore(m_saved);
        return result;
    }
    LONG Save(CAppInfoBase& appInfo) override {
        return persist_detail::Save(appInfo, m_valueName, this->Get(), m_saved);
    }

    T m_saved;
    std::string m_valueName;
};

// Kept within m_min..m_max after loading; the saved copy keeps what was read, so a value that
// had to be clamped is written back at the next save.
template <class T>
class CPersistentBoundedValue : public CPersistentValue<T> {
public:
    CPersistentBoundedValue(UINT message, std::string valueName, T defaultValue, T minimum, T maximum)
        : CPersistentValue<T>(message, std::move(valueName), defaultValue), m_min(minimum), m_max(maximum) {}

    LONG Load(CAppInfoBase& appInfo) override {
        const LONG result = CPersistentValue<T>::Load(appInfo);
        if (this->Get() < m_min) this->Restore(m_min);
        if (this->Get() > m_max) this->Restore(m_max);
        return result;
    }

    T m_min;
    T m_max;
};

// Element i is stored under m_namePattern formatted with m_firstIndex + i; every element has
// its own saved copy, so only changed elements are written. Load and Save return the result of
// the last element.
template <class T, size_t N>
class CPersistentArray : public CObservableArray<T, N>, public IPersistentValue {
public:
    CPersistentArray(UINT message, std::string namePattern, UINT firstIndex)
        : CObservableArray<T, N>(message), m_saved{}, m_namePattern(std::move(namePattern)), m_firstIndex(firstIndex) {}

    std::string ValueName(size_t index) const { return Format(m_namePattern, m_firstIndex + static_cast<UINT>(index)); }

    LONG Load(CAppInfoBase& appInfo) override {
        LONG result = 0;
        for (size_t i = 0; i < N; ++i) {
            result = persist_detail::Load(appInfo, ValueName(i), m_saved[i]);
            this->Restore(i, m_saved[i]);
        }
        return result;
    }
    LONG Save(CAppInfoBase& appInfo) override {
        LONG result = 0;
        for (size_t i = 0; i < N; ++i) result = persist_detail::Save(appInfo, ValueName(i), this->Get(i), m_saved[i]);
        return result;
    }

    std::array<T, N> m_saved;
    std::string m_namePattern;
    UINT m_firstIndex;
};

// Every element, and its saved copy, starts at one given value.
template <class T, size_t N>
class CPersistentArrayInit : public CPersistentArray<T, N> {
public:
    CPersistentArrayInit(UINT message, std::string namePattern, UINT firstIndex, T initial)
        : CPersistentArray<T, N>(message, std::move(namePattern), firstIndex) {
        for (size_t i = 0; i < N; ++i) this->Restore(i, initial);
        this->m_saved.fill(initial);
    }
};
