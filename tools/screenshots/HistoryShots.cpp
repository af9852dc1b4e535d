// The service history window with the jobs of a few units.
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include "DarkPalette.h"
#include "Shots.h"
#include "app/ServiceHistoryFile.h"
#include "ui/MainFrame.h"
#include "ui/ServiceHistoryDlg.h"

namespace {

// Builds one record from the fields that differ between jobs and derives the rest. Serial 12345
// gets /dev/ttyUSB0 and a by-id path, any other serial /dev/ttyUSB1 and an empty by-id path. The
// calls pass slot -1 for jobs that concern no FPGA slot.
CServiceRecord Job(const char* time, int serial, const char* job, const char* part, int slot, const char* file,
                   const char* end, const char* code = "", const char* text = "") {
    CServiceRecord r;
    r.time = time;
    r.serialNumber = serial;
    r.device = "J3";
    r.job = job;
    r.part = part;
    r.slot = slot;
    r.file = file;
    r.end = end;
    r.code = code;
    r.text = text;
    r.port = serial == 12345 ? "/dev/ttyUSB0" : "/dev/ttyUSB1";
    r.portById = serial == 12345 ? "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" : "";
    r.speed = 38400;
    // The std::string makes this compare the text; two char pointers would compare addresses. A
    // load gets 94.2 seconds, a contact 3.1.
    r.durationSeconds = job == std::string("load") ? 94.2 : 3.1;
    r.revisions = {{"MCU", "01.36"}, {"SVGA", "02.10"}, {"FPGA2", "01.50"}};
    return r;
}

}  // namespace

J3_SHOTS(History) {
    // Declared first and so destroyed last: the folder and its file outlive the history object and
    // the dialog that use the path.
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("history.jsonl")).toStdString();
    CServiceHistoryFile history(path, "j3cli");
    history.Append(Job("2026-12-17T08:55:12Z", 12345, "contact", "", -1, "", "success"));
    history.Append(Job("2026-12-17T09:02:40Z", 12345, "config save", "", -1,
                       "/home/tech/Documents/J3 Configuration/SN12345.20261217T090240.J3Config", "success"));
    history.Append(
        Job("2026-12-17T09:05:03Z", 12345, "load", "MCU", -1, "/home/tech/J3 Firmware/j3m0136.hex", "success"));
    history.Append(Job("2026-12-18T10:11:27Z", 23456, "load", "FPGA", 2, "/home/tech/J3 Firmware/j3f2_0150.bin",
                       "unit lost", "", "the unit or its cable was lost on /dev/ttyUSB1"));
    history.Append(
        Job("2026-12-18T10:14:50Z", 23456, "load", "FPGA", 2, "/home/tech/J3 Firmware/j3f2_0150.bin", "success"));
    history.Append(
        Job("2026-12-18T14:30:08Z", 34567, "capture", "", -1, "/home/tech/Pictures/J3 screen.bmp", "cancelled"));
    // The records are all appended before the dialog is given the path.
    CServiceHistoryDlg dialog(path, &shots.Frame());
    dialog.show();
    const auto read = [&] { return !dialog.IsBusy(); };  // the file is read on workers
    shots.WaitFor(read);
    dialog.Table()->selectRow(2);
    shots.Save(&dialog, QStringLiteral("ServiceHistory"));
    // Each filter change is followed by a wait, so that the picture shows the finished list.
    dialog.TextFilter()->setText(QStringLiteral("fail"));
    shots.WaitFor(read);
    shots.Save(&dialog, QStringLiteral("ServiceHistory-Filtered"));
    dialog.TextFilter()->clear();
    shots.WaitFor(read);
    // Row 2, counted from zero, is chosen again to match the first picture.
    dialog.Table()->selectRow(2);
    // Created only now to leave the earlier pictures in the normal look; it ends before the dialog
    // does.
    const CDarkPaletteScope dark;
    shots.Save(&dialog, QStringLiteral("ServiceHistory-Dark"));
}
