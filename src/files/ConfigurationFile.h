#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Result.h"
#include "platform/Types.h"

class CModel;

// The unit's configuration memory: what a file holds and what a restore writes back.
constexpr std::size_t kConfigurationImageSize = 0x1000;
// Where a reader hands each data byte, by address (wider than 16 bits, so a data line running
// past 0xFFFF is seen as such and cannot wrap round to the start).
using ConfigByteSink = std::function<void(DWORD address, std::uint8_t value)>;

// The local time a save was started at; the same time goes into the file name and its first line.
struct ConfigSaveTime {
    WORD year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};
ConfigSaveTime GetConfigSaveTimeNow();

// The CRC-32 of zip files, continued from an earlier value of the same kind (0 for no data).
std::uint32_t UpdateCrc32(std::uint32_t crc, std::string_view bytes);

// "J3Config": the device name followed by "Config".
std::string GetConfigurationFileExtension(const CModel& model);
// "SN01234.20160131T235958.J3Config", without the serial number part when it is not known.
std::string GetDefaultConfigurationFileName(const CModel& model, const ConfigSaveTime& saveTime);
// "J3 Utility Revision 1.0.0.0": the program's description and file version, built once.
const std::string& GetUtilityRevisionText();

// Writes a whole memory image to path, replacing an existing file only once the whole file is
// written. The failure says what failed on the file (ERROR_INVALID_DATA for an image that is not
// the whole memory); the caller shows it. Text is written as UTF-8; everything the file holds is
// ASCII. writtenSha256, when given, gets the SHA-256 of the file written.
CResult WriteConfigurationFile(CModel& model, const std::string& path, const ConfigSaveTime& saveTime,
                               std::span<const std::uint8_t> image, std::string* writtenSha256 = nullptr);

// Reads and checks a configuration file, handing each data byte to the sink. It shows nothing:
// why a file was refused is kept for the caller (GetFormatFailure, GetFileFailure). A serial
// number line is compared with the unit's, and the outcome kept for the dialog; a different
// unit does not stop the read.
class CConfigurationFileReader {
public:
    enum class SerialCheck { NotChecked, Matches, Differs };

    // Without a sink no data line can be parsed.
    CConfigurationFileReader(CModel& model, ConfigByteSink sink);

    // 0, a system error code, J3_E_CONFIG_INCOMPLETE or J3_E_CONFIG_CORRUPT.
    DWORD ReadConfigurationFile(const std::string& path);

    SerialCheck GetSerialCheck() const { return m_serialCheck; }
    // The file's serial number when its line could be read, otherwise SERIAL_NUMBER_UNKNOWN.
    WORD GetFileSerialNumber() const { return m_fileSerialNumber; }
    // The SHA-256 of the bytes the last read took from the file (the ones it checked and handed
    // to the sink); empty when the file could not be read.
    const std::string& GetFileSha256() const { return m_fileSha256; }
    // After a read that failed: what is wrong with the file's content ("The configuration file
    // is incomplete ..."), empty when the file itself could not be read; then GetFileFailure
    // says what failed on it.
    const std::string& GetFormatFailure() const { return m_formatFailure; }
    const CResult& GetFileFailure() const { return m_fileFailure; }

private:
    // 0 to go on, otherwise the code that ends the read.
    DWORD ProcessLine();
    bool ParseDataLine();
    bool ParseLegacyDataLine();
    DWORD Refuse(UINT textId, const std::string& first = {}, const std::string& second = {});

    CModel& m_model;
    ConfigByteSink m_sink;
    std::string m_formatFailure;
    CResult m_fileFailure;
    std::uint32_t m_crc = 0;
    std::string m_line;
    bool m_dataSeen = false;
    bool m_crcPending = true;
    SerialCheck m_serialCheck = SerialCheck::NotChecked;
    WORD m_fileSerialNumber = 0xFFFF;
    std::string m_fileSha256;
};
