/*
 * Keeps named settings, each a number or a text, in a QSettings store and reports results as errno
 * codes. Write turns a value into its stored text, and Read turns what QSettings returns back into
 * a number or a text, through Decode where that is a single text. Whether the store is usable is
 * decided once, in the constructor; Read, Write and Flush answer EBADF when it is not. Write hands
 * its change to QSettings, and Flush or the destructor has it written out.
 */
#include "app/QSettingsBackend.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cerrno>
#include <cstdio>

#include "text/Hex.h"

namespace {

constexpr char kNumberMark[] = "dword:";
constexpr char kTextMark[] = "string:";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A slash makes a QSettings group: subkey "Window" and name "left" give "Window/left", and an
// empty subkey leaves the name at the top level.
QString KeyOf(const std::string& subkey, const std::string& name) {
    const QString key = QString::fromStdString(name);
    return subkey.empty() ? key : QString::fromStdString(subkey) + '/' + key;
}

// Eight hex digits fill 32 bits, so the length limit rules out an overflow: "0000000a" gives 10,
// and nine digits are refused. `value` is set only on success.
bool ParseHex(const std::string& digits, DWORD& value) {
    if (digits.empty() || digits.size() > 8) return false;
    DWORD v = 0;
    for (char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<DWORD>(d);
    }
    value = v;
    return true;
}

LONG StatusCode(QSettings::Status status) {
    switch (status) {
        case QSettings::NoError:
            return 0;
        case QSettings::AccessError:
            return EACCES;
        default:
            return EIO;
    }
}

}  // namespace

CQSettingsBackend::CQSettingsBackend()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Ulvanter"), QStringLiteral("J3 Utility"))),
      m_open(m_settings->status() == QSettings::NoError) {}

CQSettingsBackend::~CQSettingsBackend() {
    // Only a healthy store is written back; QSettings would otherwise rewrite a damaged file.
    if (m_open) m_settings->sync();
}

std::string CQSettingsBackend::GetFileName() const { return m_settings->fileName().toStdString(); }

std::string CQSettingsBackend::EncodeNumber(DWORD value) { return std::to_string(value); }

// The text "dword:5" is stored as "string:dword:5", and "string:x" as "string:string:x"; Decode
// takes off one mark, so both come back unchanged.
std::string CQSettingsBackend::EncodeText(const std::string& text) {
    if (StartsWith(text, kNumberMark) || StartsWith(text, kTextMark)) return kTextMark + text;
    return text;
}

SettingsData CQSettingsBackend::Decode(const std::string& stored) {
    if (StartsWith(stored, kTextMark)) return stored.substr(sizeof kTextMark - 1);
    DWORD number = 0;
    // A "dword:" text whose digits do not parse falls through and is returned whole, as a text.
    if (StartsWith(stored, kNumberMark) && ParseHex(stored.substr(sizeof kNumberMark - 1), number)) return number;
    return stored;
}

LONG CQSettingsBackend::Read(const std::string& subkey, const std::string& name, SettingsData& out) {
    if (!m_open) return EBADF;
    const QVariant value = m_settings->value(KeyOf(subkey, name));
    if (!value.isValid()) return ENOENT;
    switch (value.typeId()) {
        case QMetaType::QString:
            out = Decode(value.toString().toStdString());
            return 0;
        case QMetaType::QStringList:
            // An unquoted text with commas, as a hand-edited file may hold.
            out = value.toStringList().join(',').toStdString();
            return 0;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            // Numbers as a native store (the desktop registry) hands them out.
            bool ok = false;
            // A negative number wraps to a huge unsigned value here and so fails the range check
            // with EINVAL instead of becoming a large DWORD.
            const qulonglong v = value.toULongLong(&ok);
            if (!ok || v > 0xFFFFFFFFull) return EINVAL;
            out = static_cast<DWORD>(v);
            return 0;
        }
        default:
            return EINVAL;
    }
}

LONG CQSettingsBackend::Write(const std::string& subkey, const std::string& name, const SettingsData& value) {
    if (!m_open) return EBADF;
    const std::string stored = std::holds_alternative<DWORD>(value) ? EncodeNumber(std::get<DWORD>(value))
                                                                    : EncodeText(std::get<std::string>(value));
    m_settings->setValue(KeyOf(subkey, name), QString::fromStdString(stored));
    return StatusCode(m_settings->status());
}

LONG CQSettingsBackend::Flush() {
    if (!m_open) return EBADF;
    m_settings->sync();
    return StatusCode(m_settings->status());
}
