// Randomized runs of every task against the simulated unit under random fault plans, in virtual
// time. Each run must end, and it must report success exactly when the unit shows it: the new
// revision after a load, the file's bytes in its memory after a restore, its memory in the file
// after a save, its screen in the picture after a capture. A failed save leaves the older file
// as it was and nothing beside it.
//
// J3_SOAK_RUNS sets the runs per shard (default below), J3_SOAK_SEED runs that one seed alone.
// A failing seed is printed; it then belongs in the fixed cases at the end of this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/ConfigurationFile.h"
#include "frontend/TaskEnd.h"
#include "machines/CaptureImageStateMachine.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "model/ILoaderStateMachine.h"
#include "sim/ScreenBitmap.h"
#include "sim/SimDevice.h"
#include "support/SimUnitConnection.h"
#include "support/TempFolder.h"
#include "text/Format.h"

namespace {

constexpr unsigned kShards = 8;
constexpr unsigned kRunsPerShard = 1000;
// Longer than any task can take in virtual time with every retry spent: a run still going then
// has hung.
constexpr DWORD kRunBoundMs = 2 * 3600 * 1000;
constexpr DWORD kCancelBoundMs = 10 * 60 * 1000;

enum class Task { Mcu, Svga, Fpga, Save, Restore, Capture, Count };
const char* TaskName(Task t) {
    static const char* names[] = {"MCU load", "SVGA load", "FPGA load", "save", "restore", "capture"};
    return names[static_cast<int>(t)];
}

// Intel HEX text of bytes placed at address, 16 per record, with linear address records.
std::string HexFile(DWORD address, const std::vector<std::uint8_t>& bytes) {
    std::string text;
    auto record = [&](std::uint8_t type, WORD offset, const std::uint8_t* data, size_t n) {
        unsigned sum = static_cast<unsigned>(n) + (offset >> 8) + (offset & 0xFF) + type;
        text += Format(":%02X%04X%02X", static_cast<unsigned>(n), offset, type);
        for (size_t i = 0; i < n; ++i) {
            text += Format("%02X", data[i]);
            sum += data[i];
        }
        text += Format("%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    };
    DWORD base = 0xFFFFFFFF;
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const DWORD a = address + static_cast<DWORD>(at);
        if ((a >> 16) != base) {
            base = a >> 16;
            const std::uint8_t high[2] = {static_cast<std::uint8_t>(base >> 8), static_cast<std::uint8_t>(base)};
            record(4, 0, high, 2);
        }
        record(0, static_cast<WORD>(a & 0xFFFF), bytes.data() + at, std::min<size_t>(16, bytes.size() - at));
    }
    record(1, 0, nullptr, 0);
    return text;
}

std::vector<std::uint8_t> Marked(const std::string& marker, size_t size, size_t leadingZeros) {
    std::vector<std::uint8_t> bytes(leadingZeros, 0);
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(bytes.size() * 13 + 7));
    return bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The firmware files every run of a shard loads, each carrying a revision the unit does not have.
struct FirmwareFiles {
    explicit FirmwareFiles(const std::string& folder)
        : mcu(folder + "/j3m0137.hex"), svga(folder + "/j3s0221.hex"), fpga(folder + "/j3f2_0151.bin") {
        std::ofstream(mcu, std::ios::binary) << HexFile(0x4000, Marked("J3REV=01.37", 4096, 4));
        std::ofstream(svga, std::ios::binary) << HexFile(0x1D000000, Marked("J3REV=02.21", 2000, 0));
        const auto image = Marked("J3SLOT=2 J3REV=01.51", 1800, 0);
        std::ofstream(fpga, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    std::string mcu, svga, fpga;
};

// One run's choices, all drawn from its seed.
struct RunPlan {
    Task task = Task::Mcu;
    DWORD unitSpeed = 38400;
    DWORD retryLimit = 10;
    std::string faults;  // in the simulator's text form
};

RunPlan DrawPlan(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    RunPlan plan;
    plan.task = static_cast<Task>(pick(static_cast<unsigned>(Task::Count)));
    static const DWORD speeds[] = {4800, 9600, 19200, 38400};
    plan.unitSpeed = speeds[pick(4)];
    plan.retryLimit = 5 + pick(21);
    const bool load = plan.task == Task::Mcu || plan.task == Task::Svga || plan.task == Task::Fpga;
    const unsigned packets = plan.task == Task::Mcu ? 2609 : 5;
    std::vector<std::string> faults;
    const unsigned count = pick(4);  // none to three faults
    for (unsigned i = 0; i < count; ++i) {
        const unsigned p = pick(packets);
        switch (pick(load ? 10 : 4)) {
            case 0:
                faults.push_back(Format("silent-after=%u", 1 + pick(load ? 40 : 200)));
                break;
            case 1:
                faults.push_back(Format("hang-up-after=%u", 1 + pick(load ? 40 : 200)));
                break;
            case 2:
                faults.push_back(Format("garble=0.0%u@%u", 1 + pick(9), 1 + pick(1000)));
                break;
            case 3:
                faults.push_back(Format("reset-speed=%u", speeds[pick(4)]));
                break;
            case 4:
                faults.push_back(Format("reject=%ux%u", p, 1 + pick(30)));
                break;
            case 5:
                faults.push_back(Format("drop-byte=%u.%u", p, pick(133)));
                break;
            case 6:
                faults.push_back(Format("corrupt-byte=%u.%u", p, pick(133)));
                break;
            case 7:
                faults.push_back(Format("lose-ack=%u", p));
                break;
            case 8:
                faults.push_back("final-f");
                break;
            default:
                faults.push_back(Format("hang-up-at=%u", p));
                break;
        }
    }
    for (size_t i = 0; i < faults.size(); ++i) plan.faults += (i ? "," : "") + faults[i];
    return plan;
}

std::string Describe(std::uint32_t seed, const RunPlan& plan) {
    return Format("seed %u: %s, unit at %u bit/s, retry limit %u, faults \"%s\"", seed, TaskName(plan.task),
                  plan.unitSpeed, plan.retryLimit, plan.faults);
}

// What one run found; empty when it held to every rule.
struct RunOutcome {
    bool reached = false;  // contact found the running unit, so the task ran
    bool succeeded = false;
    bool cancelled = false;  // still searching for a silent unit at the bound, and cancelled
    std::string fault;
};

class CFinishedWatch final : public CWindow {
public:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
        if (msg == WM_MACHINE_FINISHED) results.push_back(static_cast<DWORD>(wParam));
        return 0;
    }
    std::vector<DWORD> results;
};

RunOutcome RunOnce(std::uint32_t seed, const FirmwareFiles& firmware, const std::string& folder) {
    const RunPlan plan = DrawPlan(seed);
    RunOutcome out;
    SimFaultPlan faults;
    std::string error;
    if (!plan.faults.empty() && !faults.Parse(plan.faults, error)) {
        out.fault = "plan not understood: " + error;
        return out;
    }
    CModelFixture f;
    SimDeviceOptions options;
    options.startSpeed = plan.unitSpeed;
    CSimUnitConnection sim{f};
    sim.Attach(options, SimRevisions{}, faults);
    CJ3Device& device = *sim.device;
    f.model->FirmwareLoadRetryLimit.Set(plan.retryLimit);
    std::mt19937 random(seed ^ 0x5A5A5A5Au);
    std::array<std::uint8_t, 4096> memory{};
    for (auto& b : memory) b = static_cast<std::uint8_t>(random());
    device.Memory().Write(0, memory, error);

    // Contact polls a silent unit until the port is closed, as the user would close it.
    f.Contact().Connect();
    if (!f.RunUntilIdle(kRunBoundMs)) {
        f.Contact().ClosePort();
        if (!f.RunUntilIdle(kCancelBoundMs)) out.fault = "contact did not end when its port was closed";
        return out;
    }
    if (f.model->FirmwareStatus.Get() != CModelBase::FIRMWARE_RUNNING) return out;
    out.reached = true;

    CFinishedWatch watch;
    f.model->MachineFinished.Subscribe(watch.GetHwnd());
    // A loader whose unit went silent searches for it until the user cancels, as the desktop
    // lets them: after the bound the soak presses Cancel, and the run must then end soon.
    auto runToEnd = [&](IStateMachine& machine) {
        auto ended = [&] { return machine.IsFinished() != FALSE && !watch.results.empty(); };
        if (f.loop.RunUntil(ended, kRunBoundMs)) return true;
        out.cancelled = machine.Cancel() != FALSE;
        return f.loop.RunUntil(ended, kCancelBoundMs);
    };
    auto result = [&] { return watch.results.empty() ? 0xFFFFFFFFu : watch.results.back(); };

    const SimRevisions before = device.Revisions();
    switch (plan.task) {
        case Task::Mcu:
        case Task::Svga:
        case Task::Fpga: {
            const int kind = plan.task == Task::Mcu    ? CModel::LOADER_MCU
                             : plan.task == Task::Svga ? CModel::LOADER_SVGA
                                                       : CModel::LOADER_FPGA;
            const std::string& path = plan.task == Task::Mcu    ? firmware.mcu
                                      : plan.task == Task::Svga ? firmware.svga
                                                                : firmware.fpga;
            const CRevisionedFileName file = MakeRevisionedFileName(path);
            if (kind == CModel::LOADER_MCU) f.model->McuFirmwareFile.Set(file);
            if (kind == CModel::LOADER_SVGA) f.model->SvgaFirmwareFile.Set(file);
            if (kind == CModel::LOADER_FPGA) f.model->FpgaFirmwareFiles.Set(2, file);
            ILoaderStateMachine* loader = f.model->CreateLoaderMachine(kind, 2);
            if (loader == nullptr || !loader->Start(watch.GetHwnd())) {
                out.fault = "the loader did not start";
                return out;
            }
            if (!runToEnd(*loader)) {
                out.fault = "the load never ended";
                return out;
            }
            // As j3cli judges a load: the run's result, then the revision the unit reports.
            out.succeeded = result() == 0 && loader->VerifyRevision(TRUE) == 0;
            const SimRevisions& now = device.Revisions();
            const bool shows = plan.task == Task::Mcu    ? now.mcu == 137 && before.mcu != 137
                               : plan.task == Task::Svga ? now.svga == 221
                                                         : now.fpga[2] == 151;
            // A unit that went silent may run the new firmware, but cannot show it to anyone.
            const bool running = device.State() == SimUnitState::Firmware && !device.IsSilent();
            if (out.succeeded && !(shows && running))
                out.fault = "reported success, but the unit does not run the new revision";
            // A garbled digit of the revision answer cannot be told from a true one.
            else if (!out.succeeded && shows && running && result() == 0 &&
                     plan.faults.find("garble") == std::string::npos)
                out.fault =
                    Format("the unit runs the new revision, but the revision check failed (read %u %u %u)",
                           f.model->McuRevision.Get(), f.model->SvgaRevision.Get(), f.model->FpgaRevisions.Get(2));
            break;
        }
        case Task::Save: {
            const std::string path = folder + "/saved.J3Config";
            std::ofstream(path, std::ios::binary) << "older file";
            IConfigSaveStateMachine* machine = f.model->CreateConfigSaveMachine();
            if (machine == nullptr || !machine->Start()) {
                out.fault = "the save did not start";
                return out;
            }
            if (!runToEnd(*machine)) {
                out.fault = "the save never ended";
                return out;
            }
            const CResult saved =
                WriteSavedConfiguration(*f.model, path, ConfigSaveTime{}, *machine, f.model->GetLastMachineResult());
            out.succeeded = saved.Succeeded();
            const std::vector<std::string> entries = [&] {
                std::vector<std::string> names;
                for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
                return names;
            }();
            if (std::count(entries.begin(), entries.end(), "saved.J3Config") != 1 || entries.size() != 4) {
                out.fault = "the folder holds other files than the firmware and the saved file";
            } else if (!out.succeeded) {
                if (ReadAll(path) != "older file") out.fault = "a failed save changed the older file";
            } else {
                // The file must read back as the unit's memory, byte for byte.
                std::array<int, 4096> collected;
                collected.fill(-1);
                const ConfigByteSink collect = [&](DWORD a, std::uint8_t v) {
                    if (a < collected.size()) collected[a] = v;
                };
                CConfigurationFileReader reader(*f.model, collect);
                const bool same = reader.ReadConfigurationFile(path) == 0 &&
                                  std::equal(memory.begin(), memory.end(), collected.begin(),
                                             [](std::uint8_t m, int b) { return b == m; });
                if (!same) out.fault = "reported success, but the file does not hold the unit's memory";
            }
            std::filesystem::remove(path);
            break;
        }
        case Task::Restore: {
            IConfigRestoreStateMachine* machine = f.model->CreateConfigRestoreMachine();
            if (machine == nullptr) {
                out.fault = "no restore machine";
                return out;
            }
            std::array<std::uint8_t, 4096> wanted{};
            for (DWORD a = 0; a < 4096; ++a) {
                wanted[a] = static_cast<std::uint8_t>(random());
                machine->SetByte(a, wanted[a]);
            }
            if (!machine->Start()) {
                out.fault = "the restore did not start";
                return out;
            }
            if (!runToEnd(*machine)) {
                out.fault = "the restore never ended";
                return out;
            }
            out.succeeded = result() == 0;
            const auto unit = device.Memory().Read(0, 4096);
            const bool shows = std::equal(unit.begin(), unit.end(), wanted.begin());
            if (out.succeeded && !shows) out.fault = "reported success, but the unit's memory differs";
            break;
        }
        case Task::Capture: {
            ICaptureImageStateMachine* machine = f.model->CreateCaptureImageMachine();
            if (machine == nullptr || !machine->Start()) {
                out.fault = "the capture did not start";
                return out;
            }
            if (!runToEnd(*machine)) {
                out.fault = "the capture never ended";
                return out;
            }
            out.succeeded = result() == 0;
            const BitmapFile image = f.model->CapturedImage.Get();
            const auto screen = MakeSimScreenBitmap(device.Revisions(), options.identity);
            const bool shows = image && *image == screen;
            // The picture's bytes carry no check of their own: a garbled pixel cannot be seen.
            const bool garbled = plan.faults.find("garble") != std::string::npos;
            if (out.succeeded && !shows && !garbled)
                out.fault = "reported success, but the picture is not the unit's screen";
            break;
        }
        case Task::Count:
            break;
    }
    f.model->MachineFinished.Unsubscribe(watch.GetHwnd());
    return out;
}

unsigned RunsPerShard() {
    const char* text = std::getenv("J3_SOAK_RUNS");
    return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : kRunsPerShard;
}

void ExpectSound(std::uint32_t seed, const FirmwareFiles& firmware, const std::string& folder) {
    const RunOutcome out = RunOnce(seed, firmware, folder);
    EXPECT_TRUE(out.fault.empty()) << Describe(seed, DrawPlan(seed)) << ": " << out.fault;
}

class FaultSoak : public ::testing::TestWithParam<unsigned> {};

TEST_P(FaultSoak, EveryRunEndsAndReportsWhatTheUnitShows) {
    CTempFolder folder;
    const FirmwareFiles firmware(folder.Path());
    if (const char* only = std::getenv("J3_SOAK_SEED")) {
        if (GetParam() == 0)
            ExpectSound(static_cast<std::uint32_t>(std::strtoul(only, nullptr, 10)), firmware, folder.Path());
        return;
    }
    const unsigned runs = RunsPerShard();
    // A new set of seeds each CI run, so that the soak keeps looking; printed to be repeatable.
    static const std::uint32_t base = std::random_device{}() & 0x7FFFFFFF;
    const std::uint32_t first = base + GetParam() * runs;
    unsigned reached = 0, succeeded = 0, cancelled = 0, failed = 0;
    for (unsigned i = 0; i < runs; ++i) {
        const std::uint32_t seed = first + i;
        const RunOutcome out = RunOnce(seed, firmware, folder.Path());
        reached += out.reached;
        succeeded += out.succeeded;
        cancelled += out.cancelled;
        if (!out.fault.empty()) {
            ++failed;
            ADD_FAILURE() << Describe(seed, DrawPlan(seed)) << ": " << out.fault
                          << " (repeat with J3_SOAK_SEED=" << seed << ")";
        }
    }
    std::printf(
        "fault soak shard %u: %u runs, seeds %u to %u, %u reached the unit, %u succeeded, %u cancelled at the bound, "
        "%u broke a rule\n",
        GetParam(), runs, first, first + runs - 1, reached, succeeded, cancelled, failed);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultSoak, ::testing::Range(0u, kShards), ::testing::PrintToStringParamName());

// Seeds that once broke a rule, kept so that what they found stays fixed.
TEST(FaultSoakSeeds, FoundOnceAndFixed) {
    CTempFolder folder;
    const FirmwareFiles firmware(folder.Path());
    // A silent unit during an MCU load (searched for until cancelled), revision answers with
    // garbled digits, an SVGA load whose unit went silent before its revision was read, a unit
    // silent from the first poll.
    for (const std::uint32_t seed : {1274942713u, 1274941331u, 1274943228u, 876760509u, 1718886327u})
        ExpectSound(seed, firmware, folder.Path());
}

}  // namespace
