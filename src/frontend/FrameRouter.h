#pragma once
#include <string>

#include "model/Model.h"
#include "platform/Window.h"

// What a front end's main window does with what the frame router hands it. The desktop's main
// frame, j3cli and the tests' frame implement it; the router holds the rules.
//
// Texts are copies. A reporting message's text parameter points at text that is valid only
// while its send runs (it may be a machine's temporary), so the router copies it at once and
// a view may keep, queue or post what it is given.
class IFrameView {
public:
    virtual ~IFrameView() = default;
    // A status line: WM_APP+10, WM_APP+11 while VerboseLogging is on, and the line that follows
    // a FirmwareStatus change. The desktop puts it on its status bar and, while the Firmware
    // page is shown, into that page's log (WM_APP+24).
    virtual void ShowStatusLine(const std::string& text) = 0;
    // The line that follows a FirmwareStatus change (or a closed port); a status line by default.
    virtual void ShowFirmwareStatusLine(const std::string& text);
    // A serial event (WM_APP+16) or a timer that came while no machine runs: the page shown
    // takes it (the Command Tester reads the port itself). Nothing by default.
    virtual void ForwardToPage(UINT msg, WPARAM wParam, LPARAM lParam);
    // A machine announced its end (MachineFinished, WM_APP+29); `readyText` is "Ready"
    // (string 57345) after a run that succeeded, the desktop's status bar text from now on (the
    // bar alone: the Firmware page's log is not told), and empty after one that failed, whose
    // own report stays on the bar.
    virtual void OnMachineFinished(DWORD result, const std::string& readyText);
    // FirmwareStatus, SerialNumber, Port, PortSpeed or PortOpen changed: the title (FormatFrameTitle)
    // is to be set again.
    virtual void OnTitleChanged();
    // CapturedImage changed: "Save As..." is offered exactly while an image is held.
    virtual void OnCapturedImageChanged(bool imageHeld);
};

// The main frame's message routing, written once for every front end:
//   WM_APP+10 status line            -> view.ShowStatusLine
//   WM_APP+11 verbose status line    -> view.ShowStatusLine, only while VerboseLogging is on
//   WM_APP+16 serial event, WM_TIMER -> the model's routing while a machine runs (!IsIdle()),
//                                       else view.ForwardToPage
//   WM_APP+29 MachineFinished        -> view.OnMachineFinished
//   FirmwareStatus change            -> title, then the firmware status line as a status line
//   SerialNumber, PortSpeed change   -> title
//   PortOpen change                  -> title; a port closed while FirmwareStatus is already 0
//                                       gets the firmware status line ("Serial Port is closed")
//   "Serial Port is closed" is shown once for each port that was open and closed, never for
//   a port that never opened
//   Port change                      -> title, then (when followPort) Connect() of the contact
//                                       machine for a name, ClosePort() for none
//   CapturedImage change             -> view.OnCapturedImageChanged
// The frame window owns a router and passes every message to OnMessage first.
class CFrameRouter {
public:
    CFrameRouter(CModel& model, IFrameView& view);
    ~CFrameRouter();
    CFrameRouter(const CFrameRouter&) = delete;
    CFrameRouter& operator=(const CFrameRouter&) = delete;

    // Makes `frame` the model's (and the port's) window and subscribes it to the values the
    // frame follows; each subscription delivers its message once at once, so the title and
    // the status line are set. followPort: a change of the Port setting connects to the new
    // port (the desktop); a terminal that connects on its own leaves it off.
    void Attach(HWND frame, bool followPort);
    // Whether a change of the Port setting connects to the new port from now on (the desktop
    // turns it on once its first contact has been started).
    void SetFollowPort(bool followPort) { m_followPort = followPort; }
    // Unsubscribes; the model keeps its window, so a frame that shuts down still gets the
    // lines of what it closes. Also done by the destructor.
    void Detach();

    // True when `msg` is one of the frame's routed messages (it has then been handled).
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    CModel& Model() const { return m_model; }

private:
    void OnFirmwareStatus();
    void ShowFirmwareStatusLine();

    CModel& m_model;
    IFrameView& m_view;
    HWND m_frame = 0;
    bool m_followPort = false;
    bool m_portWasOpen = false;  // open since the last "Serial Port is closed"
};
