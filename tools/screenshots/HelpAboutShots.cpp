// The help window, the About box, the licence agreement and the firmware release notes.
#include <QDir>
#include <QFile>
#include <filesystem>
#include <fstream>

#include "Shots.h"
#include "ui/AboutDlg.h"
#include "ui/Help.h"
#include "ui/LicenseDlg.h"
#include "ui/MainFrame.h"
#include "ui/ReleaseInfoDlg.h"

namespace {

// Release notes as a word processor would write them for a firmware folder.
const char kReleaseNotes[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
    "{\\colortbl;\\red0\\green0\\blue0;\\red192\\green0\\blue0;}"
    "{\\info{\\title J3 Firmware Release Notes}}"
    "\\pard\\sa120\\b\\fs32 J3 Firmware Release Notes\\b0\\fs20\\par"
    "\\pard\\sa60\\b\\fs24 MCU revision 01.40, SVGA revision 02.12\\b0\\fs20\\par"
    "\\pard\\sa120 Released for all J3 units. Install the MCU firmware {\\b before} the SVGA firmware; "
    "\"Send All New Firmware to J3\" keeps that order.\\par"
    "\\pard\\li360\\fi-360\\sa0 \\bullet\\tab Faster start-up after a reset\\par"
    "\\bullet\\tab {\\f1 #RVF00;} answers for empty FPGA slots\\par"
    "\\bullet\\tab Fixed: a speed change to 4800 bit/s was lost after a power cycle\\sa120\\par"
    "\\pard\\sa60\\b Files\\b0\\par"
    "\\trowd\\cellx2400\\cellx4200\\cellx7200\\pard\\intbl\\b Item\\cell Revision\\cell File\\b0\\cell\\row"
    "\\trowd\\cellx2400\\cellx4200\\cellx7200\\pard\\intbl MCU\\cell 01.40\\cell j3m0140.hex\\cell\\row"
    "\\trowd\\cellx2400\\cellx4200\\cellx7200\\pard\\intbl SVGA\\cell 02.12\\cell j3s0212.hex\\cell\\row"
    "\\trowd\\cellx2400\\cellx4200\\cellx7200\\pard\\intbl FPGA 0\\cell 01.05\\cell j3f0_0105.bin\\cell\\row"
    "\\pard\\sb120\\sa120{\\cf2\\b Do not switch the unit off while a load runs.}\\par"
    "\\pard\\sa60 Questions: Ulvanter service, Stra\\'dfe 4, M\\u252\\'fcnchen \\endash  service@ulvanter.invalid\\par"
    "}";

}  // namespace

// Takes the pictures in sequence, leaving each window closed before the next part begins. The
// release notes part changes the firmware folder on disk: an existing notes file is deleted and
// the sample text stays there afterwards.
J3_SHOTS(HelpAbout) {
    CMainFrame& frame = shots.Frame();

    // exec() returns only when its dialog has closed, too late for a picture, so the dialog is
    // passed as a callable to run instead of being saved afterwards with Save.
    shots.SaveModal(QStringLiteral("AboutDialog"), [&] {
        CAboutDlg about(&frame);
        about.exec();
    });
    shots.SaveModal(QStringLiteral("LicenseDialog"), [&] {
        CLicenseDlg license(&frame);
        license.exec();
    });

    // The folder must exist, or the write further down would fail without a word; creating one
    // that is already there does nothing. The notes file goes first, so that the first Open finds
    // none, and removing an absent file is no error.
    const std::string folder = shots.Model().FirmwareFolder.Get();
    std::filesystem::create_directories(folder);
    const std::string notesPath = ReleaseNotesPath(folder);
    std::filesystem::remove(notesPath);
    // Announced before the call that raises the box, as for the help error at the end.
    shots.ExpectBox(QStringLiteral("ReleaseNotes-Missing"));
    CReleaseNotesWindow notes;
    notes.Open(&frame, folder);

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the notes are complete before Open reads them.
    std::ofstream(notesPath, std::ios::binary) << kReleaseNotes;
    if (CReleaseInfoDlg* window = notes.Open(&frame, folder)) {
        shots.WaitFor([window] { return window->isVisible(); });
        shots.Save(window, QStringLiteral("ReleaseNotes"));
    }
    notes.Close();

    // The later calls pass a page, with an optional anchor after the #, and their results are
    // ignored: the pictures keep using this first pointer, so the same window must serve every
    // call. Without a window these pictures are skipped, but the error box is still tried.
    if (CHelpWindow* help = ShowHelp(&frame, "")) {
        shots.Save(help, QStringLiteral("Help-Contents"));
        ShowHelp(&frame, "Port.htm");
        shots.Save(help, QStringLiteral("Help-Port"));
        ShowHelp(&frame, "CommandTester.htm#MacroEditor");
        shots.Save(help, QStringLiteral("Help-MacroEditor"));
        ShowHelp(&frame, "Troubleshooting.htm#PermissionDenied");
        shots.Save(help, QStringLiteral("Help-Troubleshooting"));
        help->close();
    }
    shots.ExpectBox(QStringLiteral("Help-Error"));
    ShowHelp(&frame, "NoSuchPage.htm");
}
