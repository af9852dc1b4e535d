#pragma once
#include <string>

#include "files/FirmwareFiles.h"
#include "model/Model.h"

// What tells one release-notes file from another for "offered already": its size and its
// modification time; empty when the file cannot be examined.
std::string ReleaseNotesIdentity(const std::string& path);

// Whether the Firmware page offers the release notes now: its rule for an offer
// (CFirmwareChoices::ShouldOfferReleaseNotes), a notes file in the folder, and that file not
// offered before (the ReleaseNotesOffered setting). An offer made is remembered at once, so
// the same file is not offered again after the next Check Revisions, copy, send or visit.
bool TakeReleaseNotesOffer(CModel& model, const CFirmwareFilesJ3& files, bool subscribing, bool sending);
