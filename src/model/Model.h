#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/IStateMachine.h"
#include "model/MachineFactory.h"
#include "model/Observable.h"
#include "model/Persistent.h"
#include "model/RevisionedFileName.h"
#include "model/ServiceHistory.h"
#include "serial/SerialPort.h"
#include "text/Messages.h"

// A whole bitmap file in memory, as the unit's screen capture delivered it.
using BitmapFile = std::shared_ptr<const std::vector<std::uint8_t>>;

// What is common to the maker's devices: the user's settings, what is known about the unit,
// the serial port and the state machines. Used on the GUI thread only.
class CModelBase {
public:
    enum FIRMWARESTATUS : DWORD {
        FIRMWARE_UNKNOWN = 0,      // no port, no answer, or an identity not recognised
        FIRMWARE_BOOT_LOADER = 2,  // the boot loader waits for a firmware load
        FIRMWARE_RUNNING = 3,
    };
    enum ULVANTERDEVICE : DWORD {
        NO_DEVICE = 0,
        M3 = 1,
        MV3 = 2,
        R5 = 3,
        R6 = 4,
        J3 = 6,
        R4 = 9,
        JV3 = 12,
        MV2 = 14,
    };

    explicit CModelBase(ISettingsBackend& settings);
    virtual ~CModelBase();
    CModelBase(const CModelBase&) = delete;
    CModelBase& operator=(const CModelBase&) = delete;

    // Forgets the revisions, the serial number and the firmware status; the device stays.
    virtual void ResetDeviceInfo();
    virtual BOOL IsExpectedDevice() const;
    // Recognises the answer to the identity poll: sets Device (and fires) and *status.
    // FALSE, and nothing changed, when no known identity occurs in the answer.
    virtual BOOL ParseIdentity(const std::string& response, FIRMWARESTATUS* status);
    // Loads every setting, then fills empty macro captions and an empty firmware folder.
    virtual void LoadSettings();
    virtual void SaveSettings();
    // From now on a setting is written to the store as soon as it changes, so what the user set
    // survives a session that ends by a signal or a crash. The desktop calls it once its
    // settings are loaded; the command line never does, it does not save settings.
    void WriteSettingsAtOnce();
    void StopWritingSettingsAtOnce();
    // A port given for this run only (j3util --port): used as if chosen, never stored, so the
    // port the user chose stays the setting. A port chosen afterwards is stored as usual.
    void UsePortForThisRun(const std::string& port);

    BOOL OpenPort(const std::string& name);
    void ClosePort();
    // After a serial event or a timer: a port whose device went away (hang-up, read error,
    // unplugged adapter) is closed, and a machine that still runs on it ends with the error.
    void NoticeLostPort();
    // The error with which the port closed itself because its device went away; 0 while the
    // port is open, and after it was opened or closed on purpose.
    DWORD GetPortGoneError() const { return m_portGoneError; }
    // That loss as a result ("the unit or its cable was lost"); a success while there is none.
    CResult GetPortLoss() const;
    // Every machine's run ends here: its result is kept for the subscribers of MachineFinished,
    // which are fired with the result's code (all a window message can carry).
    void AnnounceMachineEnd(const CResult& result);
    // The result of the run that MachineFinished announced last.
    const CResult& GetLastMachineResult() const { return m_lastMachineResult; }
    // The caller fires PortSpeed.
    BOOL SetPortSpeed(DWORD bitsPerSecond);
    // SetPortSpeed, then PortSpeed fires whatever the outcome: what machines and pages do.
    BOOL ChangePortSpeed(DWORD bitsPerSecond);
    BOOL SendText(const std::string& text);
    // Asks a unit that runs its firmware to change its own line speed.
    BOOL RequestUnitSpeed(DWORD bitsPerSecond);

    BOOL IsIdle() const;
    // A task machine runs: the line is its own (a cancelled capture still takes the rest of
    // the picture, which the unit cannot stop sending).
    bool IsTaskRunning() const { return m_pTaskMachine && !m_pTaskMachine->IsFinished(); }
    // The contact machine asks for the line while a task holds it: its run begins once the
    // task has ended, so no poll goes out into what the unit still sends.
    void DeferContact(bool deferred = true) { m_contactDeferred = deferred; }
    bool IsContactDeferred() const { return m_contactDeferred; }
    void ReleaseFinishedMachine();
    // Keeps an already built task machine (null allowed) and returns it, on the same terms as
    // CreateTaskMachine: a finished one is released first, and while one runs the new one is
    // dropped and null returned, so no caller can pull a running machine from under its owner.
    template <class I>
    I* AdoptTaskMachine(std::unique_ptr<I> machine) {
        return CreateTaskMachine([&] { return std::move(machine); });
    }
    // For the task-machine factories: builds the machine with make() (a std::unique_ptr to it,
    // null when it cannot be built), keeps it in the task slot and returns it. A finished task
    // machine is released first. While a task machine still runs nothing is built and null is
    // returned: replacing it would pull the machine from under its owner and leave its timer
    // armed.
    template <class F>
    auto CreateTaskMachine(F&& make) -> typename std::invoke_result_t<F>::element_type* {
        ReleaseFinishedMachine();
        if (m_pTaskMachine) {
            if (!m_pTaskMachine->IsFinished()) return nullptr;
            m_pTaskMachine->Release();
            m_pTaskMachine.reset();
        }
        auto machine = make();
        auto* raw = machine.get();
        m_pTaskMachine = std::move(machine);
        return raw;
    }
    // Serial events and timers of the main frame: TRUE when a running machine took the
    // message. A message is dropped (FALSE) while there is no contact machine. The main frame
    // routes only while !IsIdle() and otherwise gives the message to the page shown.
    bool RouteSerialEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    bool RouteTimer(UINT msg, WPARAM wParam, LPARAM lParam);

    // Folders below the user's data folder, "Ulvanter/<subfolder>", created when missing;
    // empty when the user has no home.
    std::string GetAppDataFolder(HWND window, const std::string& subfolder);
    std::string GetDefaultFirmwareFolder();
    std::string GetDefaultConfigurationFolder();

    // The unit tells no serial number of its own: the user gives it (the number on its label).
    // It belongs to the unit on the Port: every contact run that finds the same device there
    // puts it back in SerialNumber (a run begins by forgetting what was known of the unit), and
    // it is forgotten when a run finds no unit or another device or runs on another port, and
    // when the port is closed or goes away.
    // For the unit that answers now; FALSE, and nothing kept, while none does.
    BOOL GiveUnitSerial(WORD serial);
    // For the unit that the next contact run finds on the Port, if it is the expected device.
    void ExpectUnitSerial(WORD serial);
    void ForgetUnitSerial();
    // The contact machine at its end, before it sets FirmwareStatus to `status`: the given
    // number back in SerialNumber, or forgotten.
    void RecallUnitSerial(FIRMWARESTATUS status);

    const std::string& GetDeviceName() const { return m_deviceName; }
    // The main frame: receives status lines, machine timers and the port's serial events.
    void SetWindow(HWND hWnd);
    // Where the port's failures are reported (the front end that shows them); none: kept only.
    void SetPortFailureHandler(std::function<void(const CResult&)> handler) {
        m_port.SetFailureHandler(std::move(handler));
    }
    // Called after a routed message ended a contact run, however it ended.
    void SetContactFinishedHandler(std::function<void()> handler) { m_onContactFinished = std::move(handler); }

    CPersistentValue<int> ActivePage;
    CPersistentValue<DWORD> AdvancedMode;
    CPersistentArray<std::string, 16> CommandCaption;
    CPersistentArray<std::string, 16> CommandText;
    CPersistentValue<std::string> ConfigurationFolder;
    CObservableValue<ULVANTERDEVICE> Device;
    CPersistentValue<std::string> FirmwareFolder;
    CPersistentBoundedValue<DWORD> FirmwareLoadRetryLimit;
    // The maker's file server: a host, or ftp://host:port/path for a mirror or a test server.
    CPersistentValue<std::string> FtpServer;
    // The service history file; empty: the user's own in the data folder.
    CPersistentValue<std::string> HistoryFile;
    // The serial servers the user has added (View > Options), one "host:port<TAB>description"
    // a line; the Port page and j3cli list them as rfc2217://host:port.
    CPersistentValue<std::string> NetworkPorts;
    CFirmwareStatusValue<CModelBase, FIRMWARESTATUS> FirmwareStatus;
    CObservableValue<WORD> McuRevision;
    CPersistentValue<DWORD> LoaderFlags;
    CObservableValue<CRevisionedFileName> McuFirmwareFile;
    CObservableValue<DWORD> ProgressRange;
    CObservableValue<DWORD> ProgressPosition;
    CEventSource MachineFinished;
    // A contact run found a device other than the one this program is for; the front end warns.
    CEventSource UnexpectedDevice;
    CObservableValue<WORD> SerialNumber;
    CPersistentValue<std::string> Port;
    CObservableValue<int> PortOpen;
    CSerialPortSpeedValue<CModelBase> PortSpeed;
    CPersistentValue<int> Trace;
    CPersistentValue<int> VerboseLogging;
    CObservableValue<int> Initialized;
    CAppInfoT<CModelBase> m_appInfo;
    HWND m_hWnd = 0;
    std::unique_ptr<IContactStateMachine> m_pContactMachine;
    std::unique_ptr<IStateMachine> m_pTaskMachine;
    std::vector<IPersistentValue*> m_persistentValues;
    CSerialPort m_port;
    // Where the jobs done to units are recorded; null when nothing is.
    IServiceHistory* m_pServiceHistory = nullptr;

protected:
    // Machines refer to the model: they go before any value they might touch is destroyed.
    void DestroyMachines();

private:
    // The running machine that gets the driving messages: the contact machine while it runs,
    // else the task machine; null when none runs or there is no contact machine.
    IStateMachine* RouteTarget() const;
    void NoteContactEnd(const IStateMachine* target);
    void StartDeferredContact();
    bool m_contactDeferred = false;
    void OnPortGone(DWORD error);
    class CSettingsWriter;
    void OnSettingChanged(UINT message);
    LONG SaveSetting(IPersistentValue& value);
    // The first setting of a run that cannot be written is told, with where and why: what the
    // user changes from then on is lost when the program ends.
    void TellSettingsNotWritten(LONG code);
    bool m_settingsTroubleTold = false;

    struct GivenSerial {
        WORD serial;
        std::string port;
        ULVANTERDEVICE device;  // NO_DEVICE: whichever expected device answers first
    };
    std::optional<GivenSerial> m_givenSerial;
    std::string m_deviceName;
    std::function<void()> m_onContactFinished;
    DWORD m_portGoneError = 0;
    CResult m_lastMachineResult;
    std::optional<std::string> m_portForThisRun;
    std::unique_ptr<CSettingsWriter> m_settingsWriter;
};

// The J3: adds its SVGA controller, its FPGA slots and the screen capture.
class CModel : public CModelBase {
public:
    // factory: what the model builds its machines with (the J3's: J3MachineFactory()).
    CModel(ISettingsBackend& settings, IMachineFactory& factory);
    ~CModel() override;

    void ResetDeviceInfo() override;
    BOOL IsExpectedDevice() const override;

    // Task-machine factories: each releases a finished task machine, builds its machine into
    // the task slot and returns it; null while another task machine runs or when it cannot be
    // built.
    ICaptureImageStateMachine* CreateCaptureImageMachine();
    IConfigSaveStateMachine* CreateConfigSaveMachine();
    IConfigRestoreStateMachine* CreateConfigRestoreMachine();
    // kind 1 MCU loader, 4 SVGA loader, 5 FPGA loader for `slot`; any other kind gives null.
    ILoaderStateMachine* CreateLoaderMachine(int kind, int slot);

    static constexpr int LOADER_MCU = 1;
    static constexpr int LOADER_SVGA = 4;
    static constexpr int LOADER_FPGA = 5;

    IMachineFactory& m_factory;
    CObservableArray<CRevisionedFileName, 5> FpgaFirmwareFiles;
    CObservableValue<BitmapFile> CapturedImage;
    // Bytes of CapturedImage that came from the unit, set before each of its changes and as the
    // bytes arrive; less than its size while a capture runs or after one was cut short.
    DWORD m_capturedImageBytes = 0;
    CPersistentValue<std::string> ImageFolder;
    CObservableArray<WORD, 5> FpgaRevisions;
    CObservableValue<WORD> SvgaRevision;
    CPersistentArrayInit<int, 5> LoadFpga;
    CPersistentValue<int> LoadMcu;
    CPersistentValue<int> LoadSvga;
    // The release-notes file last offered, by its size and time (ReleaseNotesIdentity), so
    // each notes file is offered once and not after every contact.
    CPersistentValue<std::string> ReleaseNotesOffered;
    CObservableValue<CRevisionedFileName> SvgaFirmwareFile;
};

// Short name of a device model that answered the identity poll ("J3", "MV3", ...); empty for none.
std::string GetDeviceModelName(CModelBase::ULVANTERDEVICE device);

// Revision AB*100+CD as "AB.CD"; 0 is not known, 9999 not available, 0xFFFE being loaded.
std::string FormatRevision(WORD revision);

constexpr WORD REVISION_NOT_AVAILABLE = 9999;
constexpr WORD REVISION_LOADING = 0xFFFE;
constexpr WORD SERIAL_NUMBER_UNKNOWN = 0xFFFF;
