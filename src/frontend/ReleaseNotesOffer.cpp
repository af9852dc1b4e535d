/*
 * Decides whether the release notes are offered, and remembers an offered file by its size and
 * modification time.
 */
#include "frontend/ReleaseNotesOffer.h"

#include <sys/stat.h>

#include "frontend/FirmwareChoices.h"

std::string ReleaseNotesIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // 2048 bytes changed at second 1700000000 and 5 ns give "2048 1700000000.5"; without padding,
    // the text serves to compare for equality, not to order times.
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

bool TakeReleaseNotesOffer(CModel& model, const CFirmwareFilesJ3& files, bool subscribing, bool sending) {
    if (!CFirmwareChoices(model, files).ShouldOfferReleaseNotes(subscribing, sending)) return false;
    // Without a notes file the offer could only end in "Unable to open Firmware Release Notes".
    if (!files.HasReleaseNotesFile()) return false;
    const std::string identity = ReleaseNotesIdentity(files.GetReleaseNotesFile().path);
    if (identity.empty() || identity == model.ReleaseNotesOffered.Get()) return false;
    model.ReleaseNotesOffered.Set(identity);
    return true;
}
