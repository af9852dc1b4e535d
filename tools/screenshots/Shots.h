#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "model/Model.h"
#include "sim/SimDevice.h"

class QWidget;
class CMainFrame;

// What a screenshot file gets: a main window made for its area, on the unit the tool was given
// (a j3sim behind --port, else the simulated unit in-process), and ways to save what it shows.
// See README.md.
class CShotContext {
public:
    virtual ~CShotContext() = default;

    virtual CMainFrame& Frame() = 0;
    virtual CModel& Model() = 0;
    // The folder the pictures go to.
    virtual const QString& Dir() const = 0;

    // Shows the main window's page at a page index (CTabView::PageIndex); false when absent.
    virtual bool ShowPage(int index) = 0;
    // Saves a picture of the widget's window as Dir()/<name>.png.
    virtual void Save(QWidget* widget, const QString& name) = 0;
    // Opens a modal dialog with open() (which returns when the dialog ends), saves it once it
    // is shown, then closes it (Escape, as a user cancelling).
    virtual void SaveModal(const QString& name, const std::function<void()>& open) = 0;
    // The next message box is saved under `name`, then answered with its default button.
    // Boxes nobody expects are answered without a picture (and named on stderr).
    virtual void ExpectBox(const QString& name) = 0;

    // Runs the application's loop until done() or timeoutMs pass; returns done().
    virtual bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) = 0;
    // Waits until the contact machine has finished its run.
    virtual bool WaitForContact(int timeoutMs = 30000) = 0;
    // Puts an in-process simulated unit built with these options behind port "sim0", chooses
    // that port and waits for the contact run.
    virtual bool UseSimulatedUnit(const SimDeviceOptions& options, const SimFaultPlan& faults = {}) = 0;
    // A simulated unit of UseSimulatedUnit, for scripting its state; null with a j3sim.
    virtual CJ3Device* SimulatedUnit() = 0;
};

using ShotFunction = void (*)(CShotContext&);

// Registers one area's pictures; the areas run in name order, each on a fresh main window.
struct CShotRegistration {
    CShotRegistration(const char* area, ShotFunction shots);
};

#define J3_SHOTS_CONCAT2(a, b) a##b
#define J3_SHOTS_CONCAT(a, b) J3_SHOTS_CONCAT2(a, b)
// J3_SHOTS(Area) { ... shots.Save(...); } defines and registers the pictures of one area.
#define J3_SHOTS(area)                                                                                     \
    static void J3_SHOTS_CONCAT(Shots_, area)(CShotContext & shots);                                       \
    static const CShotRegistration J3_SHOTS_CONCAT(g_shots_, area)(#area, &J3_SHOTS_CONCAT(Shots_, area)); \
    static void J3_SHOTS_CONCAT(Shots_, area)(CShotContext & shots)
