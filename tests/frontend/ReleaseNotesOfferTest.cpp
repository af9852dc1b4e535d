#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <array>
#include <string>

#include "files/FirmwareFiles.h"
#include "frontend/ReleaseNotesOffer.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/SettingsBackend.h"
#include "support/ObservableTestAccess.h"
#include "support/TempFolder.h"

namespace {

// A J3 at MCU 01.35 beside a folder with newer MCU firmware, as after every contact; only
// the release-notes file and what was offered before decide.
struct CNotesBench {
    CMemorySettingsBackend& settings;
    CModel model{settings, J3MachineFactory()};
    CFirmwareFilesJ3 files{&model};

    explicit CNotesBench(CMemorySettingsBackend& backend) : settings(backend) {
        model.LoadSettings();
        model.Initialized.Set(1);
        CObservableTestAccess::StoreSilently(model.FirmwareStatus, CModelBase::FIRMWARE_RUNNING);
        model.Device.Set(CModelBase::J3);
        model.McuRevision.Set(135);
        model.SvgaRevision.Set(210);
    }
    void Scan(const CTempFolder& folder) { files.Scan(folder.Path()); }
    bool Offer() { return TakeReleaseNotesOffer(model, files, false, false); }
};

void SetTime(const std::string& path, time_t seconds) {
    const std::array<timeval, 2> times{timeval{seconds, 0}, timeval{seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times.data()), 0);
}

// The notes were offered after every Check Revisions, copy, send and page visit (seven times in
// one session): now once for each notes file, also across runs.
TEST(ReleaseNotesOffer, EachNotesFileIsOfferedOnceAlsoAfterARestart) {
    CTempFolder folder;
    folder.Write("j3m0136.hex", ":00000001FF\n");
    const std::string notes = folder.Write("j3fwnotes.rtf", "{\\rtf1 Revision 01.36 notes\\par}");
    SetTime(notes, 1'700'000'000);
    CMemorySettingsBackend settings;
    {
        CNotesBench b(settings);
        b.Scan(folder);
        EXPECT_TRUE(b.Offer());
        EXPECT_EQ(b.model.ReleaseNotesOffered.Get(), ReleaseNotesIdentity(notes));
        for (int again = 0; again < 6; ++again) EXPECT_FALSE(b.Offer()) << again;
        b.model.SaveSettings();
    }
    CNotesBench restarted(settings);
    restarted.Scan(folder);
    EXPECT_FALSE(restarted.Offer()) << "remembered in the settings";

    // New notes (another time, another size) are offered once again.
    folder.Write("j3fwnotes.rtf", "{\\rtf1 Revision 01.37 notes, longer\\par}");
    SetTime(notes, 1'700'000'600);
    EXPECT_TRUE(restarted.Offer());
    EXPECT_FALSE(restarted.Offer());
}

TEST(ReleaseNotesOffer, NothingIsOfferedWithoutANotesFileOrWhenThePageRuleSaysNo) {
    CTempFolder folder;
    folder.Write("j3m0136.hex", ":00000001FF\n");
    CMemorySettingsBackend settings;
    CNotesBench b(settings);
    b.Scan(folder);
    // Offering notes that are not there could only end in "Unable to open ... Release Notes".
    EXPECT_FALSE(b.Offer());
    EXPECT_EQ(b.model.ReleaseNotesOffered.Get(), "");

    folder.Write("j3fwnotes.rtf", "{\\rtf1 notes\\par}");
    b.Scan(folder);
    EXPECT_FALSE(TakeReleaseNotesOffer(b.model, b.files, true, false)) << "while subscribing";
    EXPECT_FALSE(TakeReleaseNotesOffer(b.model, b.files, false, true)) << "while sending";
    b.model.McuRevision.Set(136);
    EXPECT_FALSE(b.Offer()) << "nothing newer";
    EXPECT_EQ(b.model.ReleaseNotesOffered.Get(), "") << "a refused offer is not remembered";
    b.model.McuRevision.Set(135);
    EXPECT_TRUE(b.Offer());
}

}  // namespace
