// The Firmware page in normal and advanced mode, with the unit and without it and with its folder
// gone, and the MCU loader dialog half-way through a load and at its end.
#include <QCheckBox>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Shots.h"
#include "ValueWatch.h"
#include "platform/Window.h"
#include "text/Format.h"
#include "ui/FirmwarePage.h"
#include "ui/LoaderDlg.h"
#include "ui/MainFrame.h"
#include "ui/TabView.h"

namespace {

// Intel HEX text for bytes at a 32-bit address: an extended linear address record, data
// records of 16 bytes, the end record.
std::string HexText(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    auto record = [](std::uint16_t offset, std::uint8_t type, const std::uint8_t* data, size_t count) {
        std::string line = Format(":%02X%04X%02X", unsigned(count), unsigned(offset), unsigned(type));
        unsigned sum = unsigned(count) + (offset >> 8) + (offset & 0xFF) + type;
        for (size_t i = 0; i < count; ++i) {
            line += Format("%02X", unsigned(data[i]));
            sum += data[i];
        }
        return line + Format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    };
    const std::uint8_t upper[] = {std::uint8_t(address >> 24), std::uint8_t(address >> 16)};
    std::string text = record(0, 4, upper, 2);
    for (size_t i = 0; i < bytes.size(); i += 16)
        text += record(std::uint16_t(address + i), 0, bytes.data() + i, std::min<size_t>(16, bytes.size() - i));
    return text + record(0, 1, nullptr, 0);
}

std::vector<std::uint8_t> Marked(size_t leading, const std::string& marker, size_t size) {
    std::vector<std::uint8_t> bytes(leading, 0);
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    bytes.resize(size, 0x5A);
    return bytes;
}

void Write(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Files newer than the simulated unit's MCU 01.35, SVGA 02.10 and FPGA 0 and 2, and FPGA 3 as it has it.
void FillFirmwareFolder(const std::string& folder) {
    Write(folder + "/j3m0136.hex", HexText(0x4000, Marked(4, "mcu firmware J3REV=01.36", 0x400)));
    Write(folder + "/j3s0211.hex", HexText(0x1D000000, Marked(0, "svga firmware J3REV=02.11", 0x400)));
    const std::string fpga[][2] = {{"j3f0_0102.bin", "J3SLOT=0 J3REV=01.02 "},
                                   {"j3f2_0105.bin", "J3SLOT=2 J3REV=01.05 "},
                                   {"j3f3_0104.bin", "J3SLOT=3 J3REV=01.04 "}};
    for (const auto& [name, marker] : fpga) {
        std::string image = marker;
        image.resize(3 * 528, '\x3C');
        Write(folder + "/" + name, image);
    }
}

}  // namespace

J3_SHOTS(Firmware) {
    CModel& model = shots.Model();
    FillFirmwareFolder(model.FirmwareFolder.Get());
    if (!shots.ShowPage(CTabView::FIRMWARE_PAGE)) return;
    auto* page = dynamic_cast<CFirmwarePage*>(shots.Frame().TabView()->Page(CTabView::FIRMWARE_PAGE));
    shots.WaitForContact();
    shots.Save(&shots.Frame(), QStringLiteral("FirmwarePage-Normal"));

    model.AdvancedMode.Set(1);
    model.LoadMcu.Set(1);
    model.LoadFpga.Set(2, 1);
    shots.Save(&shots.Frame(), QStringLiteral("FirmwarePage-Advanced"));
    model.LoadMcu.Set(0);
    model.LoadFpga.Set(2, 0);
    model.AdvancedMode.Set(0);

    // The MCU loader: half-way, then at its end (saved before it closes itself).
    model.McuFirmwareFile.Set(page->Files().GetMcuFile());
    CMcuLoaderDlg dialog(model, page, page->GetHwnd());
    std::unique_ptr<CValueWatch> atEnd;
    bool halfWay = false;
    CValueWatch progress(model.ProgressPosition, [&] {
        if (!atEnd)
            atEnd = std::make_unique<CValueWatch>(model.MachineFinished,
                                                  [&] { shots.Save(&dialog, QStringLiteral("LoaderDialog-McuEnd")); });
        if (halfWay || model.ProgressRange.Get() == 0 || model.ProgressPosition.Get() * 2 < model.ProgressRange.Get())
            return;
        halfWay = true;
        shots.Save(&dialog, QStringLiteral("LoaderDialog-McuMidLoad"));
    });
    dialog.Run();
    atEnd.reset();
    shots.WaitForContact();

    // Without a unit: the port closed, nothing known, nothing can be sent.
    model.m_pContactMachine->ClosePort();
    shots.WaitForContact();
    shots.Save(&shots.Frame(), QStringLiteral("FirmwarePage-NoUnit"));
    model.AdvancedMode.Set(1);
    shots.Save(&shots.Frame(), QStringLiteral("FirmwarePage-AdvancedNoUnit"));
    model.AdvancedMode.Set(0);

    // A folder that is not there says so, with its path, in the log and on the status bar.
    const std::string folder = model.FirmwareFolder.Get();
    model.FirmwareFolder.Set(folder + " (moved away)");
    shots.Save(&shots.Frame(), QStringLiteral("FirmwarePage-FolderGone"));
    model.FirmwareFolder.Set(folder);
}
