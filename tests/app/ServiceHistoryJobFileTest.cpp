#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/ServiceHistoryFile.h"
#include "files/ConfigurationFile.h"
#include "frontend/ConfigRestoreRun.h"
#include "frontend/LoaderDialogRun.h"
#include "frontend/PagesFixture.h"
#include "frontend/ServiceJob.h"
#include "machines/FpgaLoaderStateMachine.h"
#include "support/AnsweringConfigView.h"
#include "support/FirmwareFolderFixture.h"
#include "support/RecordingLoaderView.h"
#include "support/Sha256Sum.h"

// The history's SHA-256 of a job's file is of the bytes the job read, taken when it read them:
// a file replaced on the disk in the middle of a load or restore does not change what the record
// says was sent. It was taken from the disk when the record was written, so a load that sent
// one file was recorded with the hash of the file that replaced it.

namespace {

std::string Text(const QJsonObject& record, const char* key) {
    return record.value(QLatin1String(key)).toString().toStdString();
}

// The newest record of the job in the history file.
QJsonObject LastRecordOf(const std::string& path, const std::string& job) {
    const CServiceHistoryContents contents = ReadServiceHistory(path);
    for (auto it = contents.records.rbegin(); it != contents.records.rend(); ++it)
        if (Text(*it, "job") == job) return *it;
    ADD_FAILURE() << "no " << job << " record in " << path << " " << contents.error;
    return {};
}

// The image bytes of the FPGA blocks the host wrote, in order, the closing block left out.
std::string FpgaBytesSent(const CTappedLinkFactory& tap) {
    std::string image;
    for (const CTappedLinkFactory::Written& w : tap.writes) {
        if (w.bytes.size() != FPGA_BLOCK_SIZE || (w.bytes[0] == '\xFF' && w.bytes[1] == '\xFF')) continue;
        const unsigned number = static_cast<std::uint8_t>(w.bytes[0]) | static_cast<std::uint8_t>(w.bytes[1]) << 8;
        // A block sent again after a retry replaces itself.
        image.resize(std::max<std::size_t>(image.size(), (number + 1) * std::size_t{FPGA_BLOCK_DATA}));
        image.replace(number * std::size_t{FPGA_BLOCK_DATA}, FPGA_BLOCK_DATA, w.bytes.substr(2, FPGA_BLOCK_DATA));
    }
    return image;
}

struct JobFileTest : ::testing::Test {
    JobFileTest() {
        AttachServiceHistory(unit.Model(), &history);
        EXPECT_TRUE(unit.Connect());
    }
    ~JobFileTest() override { AttachServiceHistory(unit.Model(), nullptr); }

    CSimUnitFixture unit;
    CFirmwareFolderFixture folder;
    CFirmwareFolderFixture elsewhere;  // where the replacing files are made
    CServiceHistoryFile history{unit.home.Path() + "/history.jsonl", "j3util"};
};

}  // namespace

TEST_F(JobFileTest, ALoadRecordsTheHashOfTheFileItSentThoughTheFileIsReplacedDuringTheLoad) {
    const struct {
        const char* name;
        int kind;
        int slot;
        bool inPlace;  // the file is written over where it stands (cp), not renamed over (mv)
    } cases[] = {
        {"MCU file renamed over", CModel::LOADER_MCU, 0, false},
        {"FPGA file renamed over", CModel::LOADER_FPGA, 2, false},
        {"FPGA file written over in place", CModel::LOADER_FPGA, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModel& model = unit.Model();
        std::string file, replacement;
        if (c.kind == CModel::LOADER_MCU) {
            file = folder.Mcu("j3m0136.hex", "01.36");
            std::vector<std::uint8_t> other(4, 0);
            const std::string text = "other mcu firmware J3REV=01.36 of another build";
            other.insert(other.end(), text.begin(), text.end());
            replacement = elsewhere.MakeHex("j3m0136.hex", 0x4000, other);
            model.McuFirmwareFile.Set(MakeRevisionedFileName(file));
        } else {
            file = folder.Fpga("j3f2_0136.bin", 2, "01.36", 12 * FPGA_BLOCK_DATA);
            std::string other = CTempFolder::ReadAll(file);
            std::fill(other.begin() + 100, other.end(), '\x77');  // the same header, other bytes after it
            replacement = elsewhere.Write("j3f2_0136.bin", other);
            model.FpgaFirmwareFiles.Set(2, MakeRevisionedFileName(file));
        }
        const std::string firstBytes = CTempFolder::ReadAll(file);
        const std::string firstHash = Sha256Sum(file), replacementHash = Sha256Sum(replacement);
        ASSERT_NE(firstHash, replacementHash);
        unit.conn.tap->writes.clear();
        CRecordingLoaderView view;
        {
            CLoaderDialogRun run(model, c.kind, c.slot, view, unit.f.frame.GetHwnd());
            run.Shown();
            ASSERT_NE(run.Machine(), nullptr);
            ASSERT_TRUE(unit.RunUntil([&] { return model.ProgressPosition.Get() > 0; }, 3600000));
            ASSERT_FALSE(run.Machine()->IsFinished());
            if (c.inPlace)
                std::ofstream(file, std::ios::binary | std::ios::trunc) << CTempFolder::ReadAll(replacement);
            else
                std::filesystem::rename(replacement, file);
            ASSERT_EQ(Sha256Sum(file), replacementHash);
            ASSERT_TRUE(unit.RunUntil([&] { return run.Machine()->IsFinished() != FALSE; }, 3600000));
        }
        const QJsonObject record = LastRecordOf(history.Path(), "load");
        EXPECT_EQ(Text(record, "end"), "success");
        EXPECT_EQ(Text(record, "file"), file);
        EXPECT_EQ(Text(record, "sha256"), firstHash) << "the hash of the file on the disk now, not of the one sent";
        if (c.kind == CModel::LOADER_FPGA) {
            // What went to the unit is the file as it was read, all of it.
            const std::string sent = FpgaBytesSent(*unit.conn.tap).substr(0, firstBytes.size());
            ASSERT_EQ(sent.size(), firstBytes.size());
            const auto differ = std::mismatch(sent.begin(), sent.end(), firstBytes.begin()).first;
            EXPECT_TRUE(differ == sent.end()) << "the unit got other bytes from offset " << (differ - sent.begin());
        }
    }
}

TEST_F(JobFileTest, ARestoreRecordsTheHashOfTheFileItReadThoughTheFileIsReplacedDuringTheRestore) {
    CModel& model = unit.Model();
    model.ConfigurationFolder.Set(folder.Path());
    std::vector<std::uint8_t> image(kConfigurationImageSize, 0x11);
    const std::string file = folder / "unit.J3Config";
    ASSERT_TRUE(WriteConfigurationFile(model, file, ConfigSaveTime{}, image).Succeeded());
    image.assign(kConfigurationImageSize, 0x22);
    const std::string replacement = elsewhere / "unit.J3Config";
    ASSERT_TRUE(WriteConfigurationFile(model, replacement, ConfigSaveTime{}, image).Succeeded());
    const std::string firstHash = Sha256Sum(file);
    ASSERT_NE(firstHash, Sha256Sum(replacement));

    CAnsweringConfigView view(file);
    {
        CConfigRestoreRun run(model, unit.f.frame.GetHwnd(), view);
        run.OnShown();
        ASSERT_TRUE(unit.RunUntil([&] { return model.ProgressPosition.Get() > 0; }));
        ASSERT_FALSE(view.ended.has_value());
        std::filesystem::rename(replacement, file);
        ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    }
    const QJsonObject record = LastRecordOf(history.Path(), "config restore");
    EXPECT_EQ(Text(record, "end"), "success");
    EXPECT_EQ(Text(record, "sha256"), firstHash);
}
