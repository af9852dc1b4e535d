#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "model/RevisionedFileName.h"
#include "platform/Result.h"

class CModel;

constexpr int FPGA_SLOT_COUNT = 5;

// Kinds of firmware file told apart by their names.
enum class FIRMWAREKIND { None, ReleaseNotes, Mcu, Svga, Fpga };

// The firmware files of the firmware folder: which file is which and its revision, read from
// the names alone. Holds the MCU firmware and the release notes; CFirmwareFilesJ3 adds the
// SVGA firmware and the FPGA images.
class CFirmwareFiles {
public:
    explicit CFirmwareFiles(CModel* model) : m_pModel(model) {}
    virtual ~CFirmwareFiles() = default;

    virtual void Clear();
    virtual const CRevisionedFileName& GetMcuFile() const { return m_mcu; }
    virtual const CRevisionedFileName& GetReleaseNotesFile() const { return m_releaseNotes; }
    virtual bool HasMcuFile() const { return !m_mcu.path.empty(); }
    virtual bool HasReleaseNotesFile() const { return !m_releaseNotes.path.empty(); }
    // The folder can be used for loading: it holds an MCU firmware file.
    virtual bool HasRequiredFiles() const { return HasMcuFile(); }
    virtual bool IsEmpty() const { return !HasMcuFile() && !HasReleaseNotesFile(); }
    // ".hex", title starting with "j3m" and not ending with B or b.
    virtual bool IsMcuFile(std::string_view path) const;
    // True when the path would replace what the set holds of its kind.
    virtual bool IsNewer(std::string_view path) const;
    // For one name of a server listing: enters it into the download list when it is newer
    // than the local file of its kind and than an earlier listed name of that kind. A name
    // that could leave the folder is never listed and gives false; true otherwise.
    virtual bool CollectNewer(const std::string& serverFileName, std::vector<std::string>& downloadList) const;
    // Takes one listed path into the set when its kind's rule says so.
    virtual void Consider(const std::string& path);
    // Clears the set, then considers every entry of the folder in the system's listing order.
    // A folder that cannot be listed leaves the set empty and ListingResult() says why.
    virtual void Scan(const std::string& folder);
    // How the last Scan listed its folder: a success, or the system's error with the folder as
    // its subject (ENOENT for a folder that is gone).
    const CResult& ListingResult() const { return m_listing; }

    CModel* GetModel() const { return m_pModel; }

protected:
    // Kind of a name (with the FPGA slot in *slot); forServer drops the MCU B/b rule, as the
    // server's names are judged by CollectNewer.
    virtual FIRMWAREKIND GetKind(std::string_view path, bool forServer, int* slot) const;
    // The entry of a kind (and slot), nullptr for a kind this set does not hold.
    virtual const CRevisionedFileName* GetEntry(FIRMWAREKIND kind, int slot) const;

    CModel* m_pModel;
    CRevisionedFileName m_mcu;
    CRevisionedFileName m_releaseNotes;
    CResult m_listing;
};

class CFirmwareFilesJ3 : public CFirmwareFiles {
public:
    using CFirmwareFiles::CFirmwareFiles;

    void Clear() override;
    bool IsEmpty() const override;
    void Consider(const std::string& path) override;

    // An empty entry for a slot outside 0-4.
    virtual const CRevisionedFileName& GetFpgaFile(int slot) const;
    virtual const CRevisionedFileName& GetSvgaFile() const { return m_svga; }
    virtual bool HasFpgaFile(int slot) const { return !GetFpgaFile(slot).path.empty(); }
    virtual bool HasSvgaFile() const { return !m_svga.path.empty(); }
    // 0-4 for ".bin" names starting with "j3f" (case as written) directly followed by the
    // slot number; -1 for any other name.
    virtual int GetFpgaSlot(std::string_view path) const;
    // ".hex" with the prefix "j3s".
    virtual bool IsSvgaFile(std::string_view path) const;

protected:
    FIRMWAREKIND GetKind(std::string_view path, bool forServer, int* slot) const override;
    const CRevisionedFileName* GetEntry(FIRMWAREKIND kind, int slot) const override;

    CRevisionedFileName m_fpga[FPGA_SLOT_COUNT];
    CRevisionedFileName m_svga;
};

// The status line of a folder without the required files, naming the device in both places.
std::string FormatMissingFirmwareText(const std::string& deviceName);
