#include "model/Model.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/LastError.h"
#include "platform/UserFolders.h"
#include "platform/Window.h"
#include "serial/LineSpeed.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/Messages.h"
#include "text/StringTable.h"

namespace {

constexpr DWORD kDefaultRetryLimit = 10;
constexpr DWORD kMinRetryLimit = 5;
constexpr DWORD kMaxRetryLimit = 25;
// Yes answers after which a folder that cannot be created is given up, so an automatic
// answerer cannot keep the question coming for ever.

struct Identity {
    const char* text;
    CModelBase::ULVANTERDEVICE device;
    CModelBase::FIRMWARESTATUS status;
};

// Searched in this order; the first that occurs anywhere in the answer decides. Lower case
// is the boot loader's way of answering.
constexpr Identity kIdentities[] = {
    {"MV3", CModelBase::MV3, CModelBase::FIRMWARE_BOOT_LOADER},
    {"MV2", CModelBase::MV2, CModelBase::FIRMWARE_BOOT_LOADER},
    {"R4", CModelBase::R4, CModelBase::FIRMWARE_RUNNING},
    {"r4", CModelBase::R4, CModelBase::FIRMWARE_BOOT_LOADER},
    {"R5", CModelBase::R5, CModelBase::FIRMWARE_BOOT_LOADER},
    {"R6", CModelBase::R6, CModelBase::FIRMWARE_RUNNING},
    {"r6", CModelBase::R6, CModelBase::FIRMWARE_BOOT_LOADER},
    {"M3A", CModelBase::M3, CModelBase::FIRMWARE_BOOT_LOADER},
    {"M3B", CModelBase::M3, CModelBase::FIRMWARE_BOOT_LOADER},
    {"j3", CModelBase::J3, CModelBase::FIRMWARE_BOOT_LOADER},
    {"J3", CModelBase::J3, CModelBase::FIRMWARE_RUNNING},
    {"JV3", CModelBase::JV3, CModelBase::FIRMWARE_RUNNING},
    {"jv3", CModelBase::JV3, CModelBase::FIRMWARE_BOOT_LOADER},
};

// Keeps the reason of a failure across notifications, whose receivers may change it.
class CKeepLastError {
public:
    // Declare it after the call that may fail and before the first notification, since it saves
    // the code that is current at that point and puts it back on leaving the scope.
    CKeepLastError() : m_code(GetLastError()) {}
    ~CKeepLastError() { SetLastError(m_code); }
    CKeepLastError(const CKeepLastError&) = delete;
    CKeepLastError& operator=(const CKeepLastError&) = delete;

private:
    DWORD m_code;
};

// "/a//" becomes "/a"; a lone "/" is kept, as is an empty path.
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

CModelBase::CModelBase(ISettingsBackend& settings)
    : ActivePage(WM_ACTIVE_PAGE, "ActivePage"),
      AdvancedMode(WM_ADVANCED_MODE, "AdvancedMode"),
      CommandCaption(WM_COMMAND_CAPTION, "CommandCaption%u", 1),
      CommandText(WM_COMMAND_TEXT, "CommandText%u", 1),
      ConfigurationFolder(WM_CONFIGURATION_FOLDER, "ConfigurationFolder"),
      Device(WM_DEVICE, NO_DEVICE),
      FirmwareFolder(WM_FIRMWARE_FOLDER, "FirmwareFolder"),
      FirmwareLoadRetryLimit(WM_FIRMWARE_LOAD_RETRY_LIMIT, "FirmwareLoadRetryLimit", kDefaultRetryLimit, kMinRetryLimit,
                             kMaxRetryLimit),
      FtpServer(WM_FTP_SERVER, "FtpServer", LoadString(IDS_FTP_SERVER)),
      HistoryFile(WM_HISTORY_FILE, "HistoryFile"),
      NetworkPorts(WM_NETWORK_PORTS, "NetworkPorts"),
      FirmwareStatus(WM_FIRMWARE_STATUS, this),
      McuRevision(WM_MCU_REVISION, 0),
      LoaderFlags(WM_LOADER_FLAGS, "LoaderFlags"),
      McuFirmwareFile(WM_FIRMWARE_FILES),
      ProgressRange(WM_PROGRESS_RANGE, 0),
      ProgressPosition(WM_PROGRESS_POSITION, 0),
      MachineFinished(WM_MACHINE_FINISHED),
      UnexpectedDevice(WM_UNEXPECTED_DEVICE),
      SerialNumber(WM_SERIAL_NUMBER, SERIAL_NUMBER_UNKNOWN),
      Port(WM_PORT, "Port"),
      PortOpen(WM_PORT_OPEN, 0),
      PortSpeed(WM_PORT_SPEED, this),
      Trace(WM_TRACE, "Trace"),
      VerboseLogging(WM_VERBOSE_LOGGING, "VerboseLogging"),
      Initialized(WM_INITIALIZED, 0),
      m_appInfo(settings),
      m_persistentValues{&ActivePage,
                         &AdvancedMode,
                         &CommandCaption,
                         &CommandText,
                         &ConfigurationFolder,
                         &FirmwareFolder,
                         &FirmwareLoadRetryLimit,
                         &FtpServer,
                         &HistoryFile,
                         &NetworkPorts,
                         &LoaderFlags,
                         &Port,
                         &Trace,
                         &VerboseLogging},
      m_deviceName(LoadString(IDS_DEVICE_NAME)) {
    // The port closes itself when its device goes away; what the windows show must follow, and
    // nothing runs on a unit behind a closed port.
    m_port.SetClosedHandler([this](DWORD error) { OnPortGone(error); });
}

// Subscribed to every setting; each change reaches the model, which writes that setting.
class CModelBase::CSettingsWriter final : public CWindow {
public:
    explicit CSettingsWriter(CModelBase& model) : m_model(model) {
        for (IPersistentValue* value : m_model.m_persistentValues) {
            if (auto* source = dynamic_cast<CEventSource*>(value)) {
                // The subscription's first notice is the loaded value: nothing to write.
                m_subscribing = true;
                source->Subscribe(GetHwnd());
                m_subscribing = false;
                m_sources.push_back(source);
            }
        }
    }
    ~CSettingsWriter() override {
        for (CEventSource* source : m_sources) source->Unsubscribe(GetHwnd());
    }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        if (!m_subscribing) m_model.OnSettingChanged(msg);
        return 0;
    }

private:
    CModelBase& m_model;
    std::vector<CEventSource*> m_sources;
    bool m_subscribing = false;
};

CModelBase::~CModelBase() {
    StopWritingSettingsAtOnce();
    DestroyMachines();
}

// May be called twice, as happens when a CModel is destroyed: the second call finds both pointers
// empty.
void CModelBase::DestroyMachines() {
    m_pTaskMachine.reset();
    m_pContactMachine.reset();
}

void CModelBase::ResetDeviceInfo() {
    McuRevision.Set(0);
    SerialNumber.Set(SERIAL_NUMBER_UNKNOWN);
    if (FirmwareStatus.Get() != FIRMWARE_UNKNOWN) FirmwareStatus.Set(FIRMWARE_UNKNOWN);
}

// The base expects no particular unit; CModel answers for the J3.
BOOL CModelBase::IsExpectedDevice() const { return FALSE; }

// An answer containing "r6" passes over "R6" and sets Device to R6 with the boot loader status.
// Without a match, Device and *status both keep their values. status may be null when only the
// device matters.
BOOL CModelBase::ParseIdentity(const std::string& response, FIRMWARESTATUS* status) {
    for (const Identity& identity : kIdentities) {
        if (response.find(identity.text) == std::string::npos) continue;
        Device.Set(identity.device);
        if (status != nullptr) *status = identity.status;
        return TRUE;
    }
    return FALSE;
}

void CModelBase::LoadSettings() {
    for (IPersistentValue* value : m_persistentValues) value->Load(m_appInfo);
    for (size_t i = 0; i < CommandCaption.size(); ++i) {
        if (!CommandCaption.Get(i).empty()) continue;
        CommandCaption.Set(i, Format(IDS_MACRO_CAPTION, static_cast<UINT>(i + 1)));
    }
    if (FirmwareFolder.Get().empty()) {
        FirmwareFolder.Set(GetDefaultFirmwareFolder());
    }
    if (FtpServer.Get().empty()) FtpServer.Set(LoadString(IDS_FTP_SERVER));
}

void CModelBase::SaveSettings() {
    for (IPersistentValue* value : m_persistentValues) SaveSetting(*value);
    m_appInfo.Flush();
}

void CModelBase::OnPortGone(DWORD error) {
    m_portGoneError = error != 0 ? error : EIO;
    // PortOpen first: the status line that the firmware status change brings then says the
    // port went away, not that the unit stopped answering. What was known of the unit is stale.
    PortOpen.Set(0);
    ResetDeviceInfo();
    ForgetUnitSerial();
}

void CModelBase::NoticeLostPort() {
    m_port.CloseIfDeviceGone();
    if (m_portGoneError == 0 || m_port.IsOpen()) return;
    // The contact machine first, then a task machine that waited behind it.
    for (int i = 0; i < 2; ++i) {
        if (IStateMachine* target = RouteTarget()) target->EndOnLostPort(GetPortLoss());
    }
}

CResult CModelBase::GetPortLoss() const {
    if (m_portGoneError == 0) return CResult::Ok();
    return CResult::UnitLost(m_port.GetPortName(), m_portGoneError);
}

void CModelBase::AnnounceMachineEnd(const CResult& result) {
    m_lastMachineResult = result;
    MachineFinished.Fire(static_cast<WPARAM>(result.Code()), 0);
}

LONG CModelBase::SaveSetting(IPersistentValue& value) {
    if (&value == &Port && m_portForThisRun && Port.Get() == *m_portForThisRun) return 0;
    return value.Save(m_appInfo);
}

void CModelBase::TellSettingsNotWritten(LONG code) {
    if (m_settingsTroubleTold) return;
    m_settingsTroubleTold = true;
    std::string where = m_appInfo.Location();
    if (where.empty()) where = LoadString(IDS_SETTINGS_STORE);
    const std::string text = m_appInfo.IsOpen()
                                 ? Format(IDS_SETTINGS_NOT_WRITTEN, where, GetErrorText(static_cast<DWORD>(code)))
                                 : Format(IDS_SETTINGS_UNREADABLE, where);
    // The front end warns, on the status line and in a box.
    SendTextMessage(m_hWnd, WM_SETTINGS_TROUBLE, text);
}

void CModelBase::WriteSettingsAtOnce() {
    if (!m_settingsWriter) m_settingsWriter = std::make_unique<CSettingsWriter>(*this);
}

void CModelBase::StopWritingSettingsAtOnce() { m_settingsWriter.reset(); }

void CModelBase::UsePortForThisRun(const std::string& port) {
    m_portForThisRun = port;
    Port.Set(port);
}

void CModelBase::OnSettingChanged(UINT message) {
    // Choosing another port ends the one given for this run: from then on the choice is kept.
    if (message == Port.m_message && m_portForThisRun && Port.Get() != *m_portForThisRun) m_portForThisRun.reset();
    bool written = false;
    LONG result = 0;
    for (IPersistentValue* value : m_persistentValues) {
        const auto* source = dynamic_cast<const CEventSource*>(value);
        if (source == nullptr || source->m_message != message) continue;
        if (const LONG saved = SaveSetting(*value); saved != 0) result = saved;
        written = true;
    }
    if (!written) return;
    if (const LONG flushed = m_appInfo.Flush(); result == 0) result = flushed;
    if (result != 0) TellSettingsNotWritten(result);
}

BOOL CModelBase::OpenPort(const std::string& name) {
    m_portGoneError = 0;
    const BOOL opened = m_port.Open(name);
    CKeepLastError keep;
    PortOpen.Set(opened ? 1 : 0);
    return opened;
}

void CModelBase::ClosePort() {
    m_portGoneError = 0;
    m_port.Close();
    PortOpen.Set(0);
}

BOOL CModelBase::SetPortSpeed(DWORD bitsPerSecond) {
    if (!m_port.IsOpen()) return FALSE;
    // Nothing changes in this case, so bytes already received are kept.
    if (m_port.GetSpeed() == bitsPerSecond) return TRUE;
    m_port.SetSpeed(bitsPerSecond);
    // The speed is read back because SetSpeed's own outcome is not looked at; a different value
    // means that the port did not take it.
    if (m_port.GetSpeed() != bitsPerSecond) return FALSE;
    // Bytes that arrived at the old speed would be misread as part of the next answer.
    return m_port.PurgeReceive();
}

BOOL CModelBase::ChangePortSpeed(DWORD bitsPerSecond) {
    const BOOL changed = SetPortSpeed(bitsPerSecond);
    CKeepLastError keep;
    // Fired after a failure too, so that listeners look at the speed the port really has.
    PortSpeed.Fire(0, 0);
    return changed;
}

// Old input is dropped first so that it cannot pass for the answer to this text; if that fails,
// nothing is written.
BOOL CModelBase::SendText(const std::string& text) { return m_port.PurgeReceive() && m_port.WriteText(text); }

BOOL CModelBase::RequestUnitSpeed(DWORD bitsPerSecond) {
    if (FirmwareStatus.Get() != FIRMWARE_RUNNING) return FALSE;
    const LineSpeed* speed = FindLineSpeed(bitsPerSecond);
    if (speed == nullptr) return FALSE;
    const BOOL sent = SendText(speed->unitCommand);
    // The unit needs a moment to switch before the host follows.
    Sleep(50);
    return sent;
}

// A machine that does not exist counts as idle.
BOOL CModelBase::IsIdle() const {
    const bool contactIdle = !m_pContactMachine || m_pContactMachine->IsFinished();
    const bool taskIdle = !m_pTaskMachine || m_pTaskMachine->IsFinished();
    return contactIdle && taskIdle;
}

void CModelBase::ReleaseFinishedMachine() {
    // While the contact machine runs, even a finished task machine stays in its slot.
    if (m_pContactMachine && !m_pContactMachine->IsFinished()) return;
    if (!m_pTaskMachine || !m_pTaskMachine->IsFinished()) return;
    // Release normally clears the slot itself; clearing again covers a machine that did not.
    m_pTaskMachine->Release();
    m_pTaskMachine.reset();
}

// The contact machine comes first: a task machine gets events only once the contact machine has
// finished. The result is null when neither is running, and the event is then left to the caller.
IStateMachine* CModelBase::RouteTarget() const {
    if (!m_pContactMachine) return nullptr;
    IStateMachine* target = m_pContactMachine.get();
    if (target->IsFinished()) target = m_pTaskMachine.get();
    if (target == nullptr || target->IsFinished()) return nullptr;
    return target;
}

bool CModelBase::RouteSerialEvent(UINT msg, WPARAM wParam, LPARAM lParam) {
    IStateMachine* target = RouteTarget();
    if (target == nullptr) return false;
    BOOL handled = FALSE;
    // The machine may end and be released inside; it is not touched afterwards.
    target->OnSerialEvent(msg, wParam, lParam, handled);
    // A lost port may end the contact run: it is then told as any other end.
    NoticeLostPort();
    NoteContactEnd(target);
    StartDeferredContact();
    return true;
}

void CModelBase::StartDeferredContact() {
    if (!m_contactDeferred || IsTaskRunning() || !m_pContactMachine) return;
    m_contactDeferred = false;
    m_pContactMachine->Connect();
}

bool CModelBase::RouteTimer(UINT msg, WPARAM wParam, LPARAM lParam) {
    IStateMachine* target = RouteTarget();
    if (target == nullptr) return false;
    BOOL handled = FALSE;
    target->OnTimer(msg, wParam, lParam, handled);
    // A lost port may end the contact run: it is then told as any other end.
    NoticeLostPort();
    NoteContactEnd(target);
    StartDeferredContact();
    return true;
}

void CModelBase::NoteContactEnd(const IStateMachine* target) {
    // Only the pointer of a task machine is compared: it may be gone by now.
    if (target != m_pContactMachine.get() || !m_pContactMachine->IsFinished()) return;
    if (m_onContactFinished) m_onContactFinished();
}

std::string CModelBase::GetAppDataFolder(HWND /*window*/, const std::string& subfolder) {
    std::string base = GetDataHomeFolder();
    if (base.empty()) base = GetDocumentsFolder();
    if (base.empty()) return {};
    std::string folder = StripTrailingSlashes(base) + "/Ulvanter";
    CreateDirectories(folder);
    folder += subfolder;
    CreateDirectories(folder);
    return folder;
}

std::string CModelBase::GetDefaultFirmwareFolder() {
    return GetAppDataFolder(m_hWnd, Format("/%s Firmware", m_deviceName));
}

std::string CModelBase::GetDefaultConfigurationFolder() {
    return GetAppDataFolder(m_hWnd, Format("/%s Configuration", m_deviceName));
}

void CModelBase::SetWindow(HWND hWnd) {
    m_hWnd = hWnd;
    // The reader's notice becomes a serial event in this window's loop.
    m_port.SetNotify(hWnd == 0 ? LinkNotify()
                               : LinkNotify([hWnd] { PostMessage(hWnd, WM_SERIAL_EVENT, EV_RXCHAR, 0); }));
}

CModel::CModel(ISettingsBackend& settings, IMachineFactory& factory)
    : CModelBase(settings),
      m_factory(factory),
      FpgaFirmwareFiles(WM_FIRMWARE_FILES),
      CapturedImage(WM_CAPTURED_IMAGE),
      ImageFolder(WM_IMAGE_FOLDER, "ImageFolder"),
      FpgaRevisions(WM_FPGA_REVISIONS),
      SvgaRevision(WM_SVGA_REVISION, 0),
      LoadFpga(WM_LOAD_FPGA, "LoadFpga%u", 0, 0),
      LoadMcu(WM_LOAD_MCU, "LoadMcu"),
      LoadSvga(WM_LOAD_SVGA, "LoadSvga"),
      ReleaseNotesOffered(WM_RELEASE_NOTES_OFFERED, "ReleaseNotesOffered"),
      SvgaFirmwareFile(WM_FIRMWARE_FILES) {
    m_persistentValues.insert(m_persistentValues.end(),
                              {&ImageFolder, &LoadFpga, &LoadMcu, &LoadSvga, &ReleaseNotesOffered});
    m_pContactMachine = m_factory.CreateContactMachine(*this);
}

CModel::~CModel() {
    // Its own settings go before the base's writer would let go of them.
    StopWritingSettingsAtOnce();
    DestroyMachines();
}

void CModel::ResetDeviceInfo() {
    SvgaRevision.Set(0);
    FpgaRevisions.SetAll(0);
    CModelBase::ResetDeviceInfo();
}

BOOL CModel::IsExpectedDevice() const { return Device.Get() == J3 ? TRUE : FALSE; }

ICaptureImageStateMachine* CModel::CreateCaptureImageMachine() { return m_factory.CreateCaptureImageMachine(*this); }

IConfigSaveStateMachine* CModel::CreateConfigSaveMachine() { return m_factory.CreateConfigSaveMachine(*this); }

IConfigRestoreStateMachine* CModel::CreateConfigRestoreMachine() { return m_factory.CreateConfigRestoreMachine(*this); }

// A finished task machine may be destroyed here, so pointers kept from an earlier call must not be
// used afterwards, even if this one returns null.
ILoaderStateMachine* CModel::CreateLoaderMachine(int kind, int slot) {
    ReleaseFinishedMachine();  // also when the kind or slot builds nothing
    return m_factory.CreateLoaderMachine(*this, kind, slot);
}

std::string GetDeviceModelName(CModelBase::ULVANTERDEVICE device) {
    static constexpr std::pair<CModelBase::ULVANTERDEVICE, const char*> kNames[] = {
        {CModelBase::M3, "M3"}, {CModelBase::MV3, "MV3"}, {CModelBase::R5, "R5"},   {CModelBase::R6, "R6"},
        {CModelBase::J3, "J3"}, {CModelBase::R4, "R4"},   {CModelBase::JV3, "JV3"}, {CModelBase::MV2, "MV2"},
    };
    for (const auto& [known, name] : kNames)
        if (known == device) return name;
    // A device without an entry, such as NO_DEVICE, gives an empty string.
    return {};
}

std::string FormatRevision(WORD revision) {
    switch (revision) {
        case 0:
            return LoadString(IDS_REVISION_UNKNOWN);
        case REVISION_NOT_AVAILABLE:
            return LoadString(IDS_REVISION_NA);
        case REVISION_LOADING:
            return LoadString(IDS_REVISION_LOADING);
        default:
            // The last two decimal digits are the minor part: 512 gives "05.12". The special
            // values are picked out above, so they never appear as numbers.
            return Format("%02u.%02u", revision / 100u, revision % 100u);
    }
}
