/*
 * Turns a memory image into a text file of heading lines, hexadecimal data lines and a closing CRC
 * line, and reads such files back. Writer and reader both run UpdateCrc32 over the text of each
 * line before the CRC line, so the two must agree on exactly which characters count. The reader
 * collects characters into m_line, and ProcessLine sorts each finished line by its first letters
 * into CRC, data, serial number or plain text. Data bytes reach the sink before the CRC line is
 * seen, so a caller may rely on them only once ReadConfigurationFile has returned 0.
 */
#include "files/ConfigurationFile.h"

#include <array>
#include <ctime>
#include <memory>
#include <utility>

#include <zlib.h>

#include "Version.h"
#include "files/FileAccess.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "text/Format.h"
#include "text/Hex.h"
#include "text/MessageTable.h"
#include "text/Sha256.h"
#include "text/StringTable.h"

namespace {

constexpr std::string_view kCrcKey = "CRC32";
constexpr std::string_view kDataKey = "MEM2";
// Also the beginning of kDataKey, so a test for this key accepts both kinds of data line and
// kDataKey must then be tested to tell them apart.
constexpr std::string_view kLegacyDataKey = "MEM";
// A saved file is about 20 KB and its longest line (a legacy data line of 255 bytes) about 530
// characters: anything near these bounds is no configuration file, and is not held in memory.
constexpr DWORD kMaxFileBytes = 1 << 20;
constexpr size_t kMaxLineBytes = 4096;

// substr shortens the count to what is there, so a text shorter than the prefix compares unequal
// and does not throw.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Callers check the pair with IsHexText first, because a failed conversion is not reported here.
unsigned HexValue(std::string_view pair) {
    std::uint8_t value = 0;
    ReadHexByte(pair, 0, value);
    return value;
}

// A fixed set instead of isspace, which depends on the locale and is undefined for negative char
// values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The result is a view into the caller's characters and lives no longer than they do.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal number in the legacy line's columns: leading spaces, an optional sign, digits, and
// nothing else but trailing spaces; 0 to 255.
bool ParseLegacyNumber(std::string_view field, unsigned& value) {
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    const size_t digitsStart = i;
    long long number = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
        number = number * 10 + (field[i] - '0');
        // Leaving at the first value above 255 also keeps a long run of digits from overflowing
        // the number.
        if (number > 255) return false;
        ++i;
    }
    if (i == digitsStart) return false;
    while (i < field.size() && IsSpace(field[i])) ++i;
    if (i != field.size()) return false;
    if (negative) number = -number;
    // Only a negative value can still fail here: "-0" passes as 0, "-5" is refused.
    if (number < 0 || number > 255) return false;
    value = static_cast<unsigned>(number);
    return true;
}

// Writes lines and adds each to the file's CRC; stops at the first failure.
class CCrcLineWriter {
public:
    explicit CCrcLineWriter(CFileWrite2& file) : m_file(file) {}
    // The CRC takes the text without its line end, which matches the reader, where CR and LF never
    // enter m_line.
    bool Line(const std::string& text) {
        m_crc = UpdateCrc32(m_crc, text);
        return m_file.WriteLine(text);
    }
    // The running value, not the one stored: the file gets its complement. If the only line were
    // "123456789", this would be 0xCBF43926 and the file would say 0x340BC6D9.
    std::uint32_t Crc() const { return m_crc; }

private:
    CFileWrite2& m_file;
    std::uint32_t m_crc = 0;
};

}  // namespace

// zlib returns 0 for a null buffer whatever crc was, so a default-constructed view would restart
// the sum. The callers here pass std::string, whose data is never null, and an empty line leaves
// the CRC unchanged.
std::uint32_t UpdateCrc32(std::uint32_t crc, std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

ConfigSaveTime GetConfigSaveTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    ConfigSaveTime t;
    // tm_year counts from 1900 and tm_mon from 0, so January 2016 arrives as 116 and 0.
    t.year = static_cast<WORD>(local.tm_year + 1900);
    t.month = static_cast<WORD>(local.tm_mon + 1);
    t.dayOfWeek = static_cast<WORD>(local.tm_wday);
    t.day = static_cast<WORD>(local.tm_mday);
    t.hour = static_cast<WORD>(local.tm_hour);
    t.minute = static_cast<WORD>(local.tm_min);
    t.second = static_cast<WORD>(local.tm_sec);
    t.milliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
    return t;
}

std::string GetConfigurationFileExtension(const CModel& model) { return model.GetDeviceName() + "Config"; }

std::string GetDefaultConfigurationFileName(const CModel& model, const ConfigSaveTime& t) {
    const WORD serial = model.SerialNumber.Get();
    const std::string prefix = serial != SERIAL_NUMBER_UNKNOWN ? Format("SN%05u.", unsigned{serial}) : std::string();
    return Format("%s%04u%02u%02uT%02u%02u%02u.%s", prefix, t.year, t.month, t.day, t.hour, t.minute, t.second,
                  GetConfigurationFileExtension(model));
}

const std::string& GetUtilityRevisionText() {
    static const std::string text = Format(IDS_PROGRAM_REVISION, J3_FILE_DESCRIPTION, J3_VERSION_MAJOR + 0,
                                           J3_VERSION_MINOR + 0, J3_VERSION_PATCH + 0, J3_VERSION_TWEAK + 0);
    return text;
}

CResult WriteConfigurationFile(CModel& model, const std::string& path, const ConfigSaveTime& t,
                               std::span<const std::uint8_t> image, std::string* writtenSha256) {
    // Checked before Create, so an image of the wrong size leaves an existing file alone, and the
    // loop below can index the image without further tests.
    if (image.size() != kConfigurationImageSize) {
        SetLastError(ERROR_INVALID_DATA);
        return CResult::FromOperation(ERROR_INVALID_DATA, path);
    }
    CFileWrite2 file;
    if (!file.Create(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
        return file.GetLastFailure();
    const std::string& device = model.GetDeviceName();
    CCrcLineWriter out(file);
    if (!out.Line(Format(IDS_CONFIG_SAVED_ON, device, t.year, t.month, t.day, t.hour, t.minute, t.second)) ||
        !out.Line(Format(IDS_DO_NOT_EDIT)) || !out.Line(Format(IDS_USE_FRONT_PANEL, device)) ||
        !out.Line(Format("%s = %s", device + " Utility Revision", GetUtilityRevisionText())) ||
        !out.Line(Format("%s = %s", device + " Firmware Revision", FormatRevision(model.McuRevision.Get()))))
        return file.GetLastFailure();
    const WORD serial = model.SerialNumber.Get();
    // Without a known serial number the line is left out altogether, and a reader's serial check
    // then stays NotChecked.
    if (serial != SERIAL_NUMBER_UNKNOWN && !out.Line(Format("%s = %05u", device + " Serial Number", unsigned{serial})))
        return file.GetLastFailure();

    constexpr unsigned kLineBytes = 0x20;
    // 0x1000 bytes at 32 a line make 128 lines. The last one starts at 0x0FE0 and reads "MEM2 0F
    // E0 20" followed by 64 hexadecimal digits.
    for (unsigned address = 0; address < kConfigurationImageSize; address += kLineBytes) {
        const std::uint8_t* data = &image[address];
        std::string hex;
        hex.reserve(2 * kLineBytes);
        for (unsigned i = 0; i < kLineBytes; ++i) AppendHexByte(hex, data[i]);
        if (!out.Line(Format("%s %02X %02X %02X %s", kDataKey, address >> 8, address & 0xFF, kLineBytes, hex)))
            return file.GetLastFailure();
    }
    // The CRC line itself is not covered.
    if (!file.WriteLine(Format("%s = 0x%08X", kCrcKey, ~out.Crc())) || !file.Close()) return file.GetLastFailure();
    // Reached only after Close has succeeded; on any failure the caller's string is left as it
    // was.
    if (writtenSha256 != nullptr) *writtenSha256 = file.GetWrittenSha256();
    return CResult::Ok();
}

CConfigurationFileReader::CConfigurationFileReader(CModel& model, ConfigByteSink sink)
    : m_model(model), m_sink(std::move(sink)) {}

DWORD CConfigurationFileReader::ReadConfigurationFile(const std::string& path) {
    // Each read checks one file on its own, even when a reader is asked twice.
    m_crc = 0;
    m_line.clear();
    m_dataSeen = false;
    m_crcPending = true;
    m_serialCheck = SerialCheck::NotChecked;
    m_fileSerialNumber = SERIAL_NUMBER_UNKNOWN;
    m_fileSha256.clear();
    m_formatFailure.clear();
    m_fileFailure = {};

    CFileRead3 file;
    if (!file.Open(path, kMaxFileBytes)) {
        m_fileFailure = file.GetLastFailure();
        const DWORD code = GetLastError();
        // A failed open must not return 0, which would mean a good file, so a missing error code
        // is replaced.
        return code != 0 ? code : ERROR_INVALID_DATA;
    }
    // Taken over the whole file before any line is checked, so a file refused for its content
    // still has its hash.
    m_fileSha256 = Sha256Hex(file.GetData());
    // Taken piecewise from what the file class holds, so the file is in memory once.
    char piece[4096];
    DWORD got = 0;
    while (file.Read(piece, sizeof piece, &got) && got > 0) {
        for (const char c : std::string_view(piece, got)) {
            // Dropping CR makes files with CRLF and with LF line ends give the same CRC.
            if (c == '\r') continue;
            if (c != '\n') {
                // No line of the format comes near this; a longer one is no configuration line.
                if (m_line.size() == kMaxLineBytes) return Refuse(IDS_LINE_UNPARSED, m_line.substr(0, 60) + "...");
                m_line.push_back(c);
                continue;
            }
            const DWORD code = ProcessLine();
            m_line.clear();
            if (code != 0) return code;
        }
    }
    // A last line without its line end is not taken.
    if (m_dataSeen && !m_crcPending) return 0;
    // Reached when there was no data line, or when data was not followed by a CRC line, as in a
    // file cut short.
    return Refuse(IDS_CONFIG_INCOMPLETE);
}

DWORD CConfigurationFileReader::ProcessLine() {
    const std::string& line = m_line;
    // CRC lines stay out of the sum. Every other line goes in, including headings and lines this
    // reader does not understand, so a change to any of them is noticed.
    if (!StartsWith(line, kCrcKey)) {
        m_crc = UpdateCrc32(m_crc, line);
    } else {
        std::string_view rest = std::string_view(line).substr(kCrcKey.size());
        // " = 0x" is 5 characters and the value 8 more, which makes the substr below safe to take.
        bool valid = (StartsWith(rest, " = 0x") || StartsWith(rest, " = 0X")) && rest.size() >= 5 + 8;
        if (valid) {
            const std::string_view digits = rest.substr(5, 8);
            valid = IsHexText(digits);
            std::uint32_t value = 0;
            // This also runs over characters that are not hexadecimal; valid is already false
            // then, and the value is not used.
            for (char c : digits) value = value * 16 + static_cast<std::uint32_t>(HexDigitValue(c));
            valid = valid && value == static_cast<std::uint32_t>(~m_crc);
        }
        if (!valid) return Refuse(IDS_CONFIG_ALTERED);
        m_crcPending = false;
        return 0;
    }

    if (StartsWith(line, kLegacyDataKey)) {
        const bool parsed = StartsWith(line, kDataKey) ? ParseDataLine() : ParseLegacyDataLine();
        if (!parsed) return Refuse(IDS_LINE_UNPARSED, line);
        // Each data line asks for a CRC line after it, so data added behind a valid CRC line
        // leaves the file incomplete unless another one follows. The sum is not restarted in
        // between.
        m_crcPending = true;
        m_dataSeen = true;
        return 0;
    }

    const std::string serialKey = m_model.GetDeviceName() + " Serial Number";
    // Compared only when the unit's own number is known. A missing " = " refuses the file, but a
    // number that cannot be read or is out of range merely leaves the check as it was.
    if (StartsWith(line, serialKey) && m_model.SerialNumber.Get() != SERIAL_NUMBER_UNKNOWN) {
        std::string_view rest = std::string_view(line).substr(serialKey.size());
        if (!StartsWith(rest, " = ")) return Refuse(IDS_SERIAL_LINE_UNPARSED, serialKey, line);
        rest = Trim(rest.substr(3));
        unsigned long number = 0;
        size_t digits = 0;
        // The limit on number ends the loop before it can overflow; digits left over then fail the
        // size comparison below.
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && number <= 0xFFFF)
            number = number * 10 + static_cast<unsigned long>(rest[digits++] - '0');
        if (digits > 0 && digits == rest.size() && number < SERIAL_NUMBER_UNKNOWN) {
            m_fileSerialNumber = static_cast<WORD>(number);
            m_serialCheck =
                m_fileSerialNumber == m_model.SerialNumber.Get() ? SerialCheck::Matches : SerialCheck::Differs;
        }
    }
    return 0;
}

// "MEM2 hh ll cc data": address high and low byte, count, then count bytes as hexadecimal pairs.
bool CConfigurationFileReader::ParseDataLine() {
    if (!m_sink) return false;
    // The tokens are views into m_line, which must stay unchanged until the last byte has gone to
    // the sink.
    std::array<std::string_view, 5> tokens;
    size_t found = 0;
    std::string_view rest = m_line;
    while (found < tokens.size()) {
        const size_t space = rest.find(' ');
        tokens[found++] = Trim(rest.substr(0, space));
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    if (found < tokens.size()) return false;
    // ProcessLine looked only at the first four characters, so a key such as "MEM2x" is turned
    // away here.
    if (tokens[0].size() != kDataKey.size()) return false;
    for (size_t i = 0; i < kDataKey.size(); ++i)
        if ((tokens[0][i] & ~0x20) != (kDataKey[i] & ~0x20)) return false;
    for (size_t i = 1; i < 5; ++i)
        if (!IsHexText(tokens[i]) || (i < 4 && tokens[i].size() != 2)) return false;
    // "0F" and "E0" give 15 * 256 + 224 = 4064, or 0x0FE0. The address is not compared with the
    // image size; the sink has to deal with any that lies outside.
    const DWORD address = HexValue(tokens[1]) * 256 + HexValue(tokens[2]);
    const unsigned count = HexValue(tokens[3]);
    // A count of "20" needs exactly 64 digits. With this last check before the first sink call, a
    // faulty line delivers none of its bytes.
    if (tokens[4].size() != 2 * size_t{count}) return false;
    for (unsigned i = 0; i < count; ++i)
        m_sink(address + i, static_cast<std::uint8_t>(HexValue(tokens[4].substr(2 * size_t{i}, 2))));
    return true;
}

// "MEMx HHH.LLL = VVV": one byte per line, numbers in decimal in fixed columns.
bool CConfigurationFileReader::ParseLegacyDataLine() {
    if (!m_sink) return false;
    const std::string_view line = m_line;
    // Counted from 0, the high byte is in columns 4 to 6, the low byte in 8 to 10 and the value
    // from 14 on. "MEM 015.003 = 128" puts 128 at 15 * 256 + 3 = 3843. Column 3 is not tested.
    if (line.size() < 15 || line[7] != '.' || line.substr(11, 3) != " = ") return false;
    unsigned high = 0, low = 0, value = 0;
    if (!ParseLegacyNumber(line.substr(4, 3), high) || !ParseLegacyNumber(line.substr(8, 3), low) ||
        !ParseLegacyNumber(line.substr(14), value))
        return false;
    m_sink(high * 256 + low, static_cast<std::uint8_t>(value));
    return true;
}

// Keeps the message for GetFormatFailure and returns the matching code, so a caller can refuse and
// leave in one statement. A text with placeholders needs its own case to be given its arguments.
DWORD CConfigurationFileReader::Refuse(UINT textId, const std::string& first, const std::string& second) {
    switch (textId) {
        case IDS_LINE_UNPARSED:
            m_formatFailure = Format(textId, first);
            return J3_E_CONFIG_CORRUPT;
        case IDS_SERIAL_LINE_UNPARSED:
            m_formatFailure = Format(textId, first, second);
            return J3_E_CONFIG_CORRUPT;
        case IDS_CONFIG_INCOMPLETE:
            m_formatFailure = Format(textId);
            return J3_E_CONFIG_INCOMPLETE;
        default:
            m_formatFailure = Format(textId);
            return J3_E_CONFIG_CORRUPT;
    }
}
