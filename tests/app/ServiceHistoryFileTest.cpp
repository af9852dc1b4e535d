#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ServiceHistoryFile.h"
#include "support/HeldFileLock.h"
#include "support/Sha256Sum.h"
#include "support/TempFolder.h"

namespace {

CServiceRecord LoadRecord(const std::string& file, int serial, const std::string& time) {
    CServiceRecord r;
    r.job = "load";
    r.part = "FPGA";
    r.slot = 2;
    r.file = file;
    r.fileRevision = "01.36";
    r.revisionBefore = "01.20";
    r.revisionAfter = "01.36";
    r.end = "success";
    r.time = time;
    r.serialNumber = serial;
    r.device = "J3";
    r.port = "/dev/ttyUSB0";
    r.speed = 38400;
    r.revisions = {{"MCU", "02.10"}, {"FPGA2", "01.36"}};
    return r;
}

}  // namespace

TEST(ServiceHistoryFileTest, RecordCarriesTheJobTheUnitTheFileHashAndWhoDidIt) {
    CTempFolder temp;
    const std::string firmware = temp.Write("j3f20136.bin", std::string(1000, '\x5A'));
    // The folder of the history does not exist yet: the first record makes it.
    CServiceHistoryFile history(temp / "shop/history.jsonl", "j3cli");
    CServiceRecord load = LoadRecord(firmware, 12345, "2026-12-18T10:00:00Z");
    load.fileSha256 = Sha256Sum(firmware);
    // The hash is the job's, of the bytes it sent: the history never reads the file itself.
    temp.Write("j3f20136.bin", "replaced since");
    history.Append(load);

    history.Append(LoadRecord(firmware, 12345, "2026-12-18T10:00:10Z"));
    // One record a line, nothing between them.
    const std::string text = CTempFolder::ReadAll(history.Path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
    const CServiceHistoryContents contents = ReadServiceHistory(history.Path());
    ASSERT_EQ(contents.records.size(), 2u);
    const QJsonObject r = contents.records[0];
    EXPECT_EQ(r["job"].toString(), "load");
    EXPECT_EQ(r["part"].toString(), "FPGA");
    EXPECT_EQ(r["slot"].toInt(), 2);
    EXPECT_EQ(r["serialNumber"].toInt(), 12345);
    EXPECT_EQ(r["sha256"].toString().toStdString(), load.fileSha256);
    EXPECT_FALSE(contents.records[1].contains("sha256")) << "a record without the job's hash has none";
    EXPECT_EQ(r["program"].toString(), "j3cli");
    EXPECT_FALSE(r["host"].toString().isEmpty());
    EXPECT_FALSE(r["user"].toString().isEmpty());
    EXPECT_FALSE(r["version"].toString().isEmpty());
    EXPECT_EQ(r["revisions"].toObject()["FPGA2"].toString(), "01.36");
    EXPECT_FALSE(r.contains("code")) << "a success has no code";
    EXPECT_EQ(history.LastRevisions(LoadRecord("", 12345, "")),
              (std::map<std::string, std::string>{{"MCU", "02.10"}, {"FPGA2", "01.36"}}));
    EXPECT_TRUE(history.LastRevisions(LoadRecord("", 54321, "")).empty());
    // Without a serial number the unit is the one on the same port.
    CServiceRecord unnamed = LoadRecord("", -1, "2026-12-18T10:01:00Z");
    unnamed.port = "/dev/ttyUSB3";
    unnamed.revisions = {{"MCU", "01.35"}};
    history.Append(unnamed);
    unnamed.revisions.clear();
    EXPECT_EQ(history.LastRevisions(unnamed), (std::map<std::string, std::string>{{"MCU", "01.35"}}));
    unnamed.port = "/dev/ttyUSB0";
    EXPECT_TRUE(history.LastRevisions(unnamed).empty());
}

// The last revisions are looked up from the file's end, a block at a time (the whole file was
// read and parsed at every contact's end). Over a history of many blocks, with serial numbers
// that are prefixes of others, records without revisions and a torn last line, every unit gets
// what a full read gives.
TEST(ServiceHistoryFileTest, LastRevisionsFromTheEndAgreeWithAFullReadOverManyBlocks) {
    CTempFolder temp;
    CServiceHistoryFile history(temp / "history.jsonl", "j3cli");
    const int serials[] = {7, 12, 123, 1234, 12345};
    std::map<int, std::map<std::string, std::string>> expected;
    CServiceRecord oldest = LoadRecord("", 777, "2026-12-01T00:00:00Z");
    oldest.revisions = {{"MCU", "01.00"}};
    history.Append(oldest);  // the file's first line only
    expected[777] = oldest.revisions;
    for (int i = 0; i < 3000; ++i) {
        const int serial = serials[i % 5];
        CServiceRecord r = LoadRecord("", serial, "2026-12-18T10:00:00Z");
        r.text = std::string(200, 'x');  // about 0.5 kB a line: many 64 KiB blocks
        if (i % 7 == 0) {
            r.revisions.clear();  // a record without revisions does not hide an older one
        } else {
            r.revisions = {{"MCU", "01." + std::to_string(i % 90 + 10)}};
            expected[serial] = r.revisions;
        }
        history.Append(r);
    }
    {
        std::FILE* f = std::fopen(history.Path().c_str(), "a");
        ASSERT_NE(f, nullptr);
        // As another tool (jq) writes a record: with spaces.
        std::fputs("{\"device\": \"J3\", \"serialNumber\": 4242, \"revisions\": {\"MCU\": \"03.00\"}}\n", f);
        expected[4242] = {{"MCU", "03.00"}};
        std::fputs("{\"time\":\"2026-12-19\",\"serialNumber\":12,\"revisions\":{\"MCU\":\"09.", f);
        std::fclose(f);
    }
    for (const auto& [serial, revisions] : expected) {
        SCOPED_TRACE(serial);
        EXPECT_EQ(history.LastRevisions(LoadRecord("", serial, "")), revisions);
    }
    EXPECT_TRUE(history.LastRevisions(LoadRecord("", 1, "")).empty());
    EXPECT_TRUE(history.LastRevisions(LoadRecord("", 23, "")).empty()) << "a part of 123 is no serial number";
}

TEST(ServiceHistoryFileTest, TornLastLineIsSkippedAndSaidAndTheNextRecordStartsOnItsOwnLine) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    CServiceHistoryFile history(path, "j3util");
    history.Append(LoadRecord("", 1, "2026-12-18T10:00:00Z"));
    // A program killed in the middle of its record.
    {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        std::fputs("{\"time\":\"2026-12-18T10:05", f);
        std::fclose(f);
    }

    CServiceHistoryContents contents = ReadServiceHistory(path);
    EXPECT_EQ(contents.records.size(), 1u);
    EXPECT_TRUE(contents.tornLastLine);

    history.Append(LoadRecord("", 2, "2026-12-18T10:10:00Z"));
    contents = ReadServiceHistory(path);
    ASSERT_EQ(contents.records.size(), 2u) << "the record after a torn line was lost";
    EXPECT_EQ(contents.records[1]["serialNumber"].toInt(), 2);
    EXPECT_FALSE(contents.tornLastLine);
    EXPECT_EQ(contents.damagedLines, 1);
}

TEST(ServiceHistoryFileTest, ManyProcessesAppendingAtOnceNeverMixTheirLines) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    constexpr int kProcesses = 8, kRecords = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CServiceHistoryFile history(path, "j3cli");
            for (int i = 0; i < kRecords; ++i) {
                CServiceRecord r = LoadRecord("", p * 1000 + i, "2026-12-18T10:00:00Z");
                r.text = std::string(3000, static_cast<char>('a' + p));  // long lines tear first
                history.Append(r);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const CServiceHistoryContents contents = ReadServiceHistory(path);
    EXPECT_EQ(contents.damagedLines, 0);
    EXPECT_FALSE(contents.tornLastLine);
    std::set<int> serials;
    for (const QJsonObject& r : contents.records) {
        serials.insert(r["serialNumber"].toInt());
        const int p = r["serialNumber"].toInt() / 1000;
        EXPECT_EQ(r["text"].toString().toStdString(), std::string(3000, static_cast<char>('a' + p)));
    }
    EXPECT_EQ(serials.size(), static_cast<std::size_t>(kProcesses * kRecords));
}

// Also a device or a pipe named as the history: reading /dev/full for the last revisions at a
// contact's end took all memory and the program was killed.
TEST(ServiceHistoryFileTest, AFileThatCannotBeWrittenIsReportedWithItsPath) {
    CTempFolder folder;
    const std::string fifo = folder.Path() + "/fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/proc/version/history.jsonl"), std::string("/dev/full"),
                                    std::string("/dev/zero"), fifo, folder.Path()}) {
        SCOPED_TRACE(path);
        std::string error;
        CServiceHistoryFile history(path, "j3cli", [&](const std::string& text) { error = text; });
        history.Append(LoadRecord("", 1, "2026-12-18T10:00:00Z"));
        EXPECT_NE(error.find("\"" + path + "\""), std::string::npos) << error;
        EXPECT_TRUE(history.LastRevisions(LoadRecord("", 1, "2026-12-18T10:00:00Z")).empty());
        if (path.rfind("/proc/", 0) != 0) {
            EXPECT_FALSE(ReadServiceHistory(path).error.empty());
        }
    }
}

// Another program that kept the lock (a stuck writer, a lock taken by hand) held the record,
// and the job with it, for as long as it kept it: j3cli waited 90 s, deaf to Ctrl-C. The record
// now waits until a deadline and is then told as a record that cannot be written is.
TEST(ServiceHistoryLockTest, ALockHeldPastTheDeadlineIsToldWithThePathAndNothingIsWritten) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    CHeldFileLock lock(path);
    std::vector<std::string> messages;
    CServiceHistoryFile history(path, "j3cli", [&](const std::string& text) { messages.push_back(text); });
    history.SetLockDeadline(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    history.Append(LoadRecord("", 1, "2026-12-18T10:00:00Z"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, CServiceHistoryFile::kLockDeadline);
    EXPECT_EQ(messages, std::vector<std::string>{"The service history \"" + path +
                                                 "\" could not be locked: another program has held it for 0.3 s; "
                                                 "this job's record was not written"});
    EXPECT_EQ(CTempFolder::ReadAll(path), "");

    lock.Release();
    history.Append(LoadRecord("", 2, "2026-12-18T10:00:10Z"));
    EXPECT_EQ(ReadServiceHistory(path).records.size(), 1u);
    EXPECT_EQ(messages.size(), 1u);
}

// A wait that goes on is told, and a lock freed before the deadline is taken.
TEST(ServiceHistoryLockTest, ALockFreedDuringTheWaitIsTakenAndTheRecordWritten) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    CHeldFileLock lock(path);
    std::vector<std::string> messages;
    CServiceHistoryFile history(path, "j3cli", [&](const std::string& text) {
        messages.push_back(text);
        lock.Release();  // the other program is done once the wait has been told
    });
    history.Append(LoadRecord("", 1, "2026-12-18T10:00:00Z"));
    EXPECT_EQ(messages, std::vector<std::string>{"The service history \"" + path +
                                                 "\" is locked by another program; waiting up to 5 s for it"});
    EXPECT_EQ(ReadServiceHistory(path).records.size(), 1u);
}

// j3cli gives its signal pipe: a signal ends the wait at once. A record that finds the lock
// free is written whatever the pipe says (the signal that cancelled the job has not been taken).
TEST(ServiceHistoryLockTest, AReadableStopFdEndsTheWaitAtOnceButNeverAFreeLock) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    std::vector<std::string> messages;
    CServiceHistoryFile history(path, "j3cli", [&](const std::string& text) { messages.push_back(text); });
    history.SetStopFd(stop[0]);
    history.SetLockDeadline(std::chrono::minutes(5));
    history.Append(LoadRecord("", 1, "2026-12-18T10:00:00Z"));
    EXPECT_EQ(ReadServiceHistory(path).records.size(), 1u);
    EXPECT_TRUE(messages.empty()) << messages.front();

    CHeldFileLock lock(path);
    const auto start = std::chrono::steady_clock::now();
    history.Append(LoadRecord("", 2, "2026-12-18T10:00:10Z"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, CServiceHistoryFile::kLockNotice);
    EXPECT_EQ(messages, std::vector<std::string>{"The service history \"" + path +
                                                 "\" could not be locked: another program holds it, and the wait "
                                                 "for it was cancelled; this job's record was not written"});
    EXPECT_EQ(ReadServiceHistory(path).records.size(), 1u);
    ::close(stop[0]);
    ::close(stop[1]);
}

TEST(ServiceHistoryCsvTest, QuotesWhatNeedsItAndNeverLetsANameRunAsAFormula) {
    CServiceRecord r = LoadRecord("/fw/j3 \"new\".bin", 12345, "2026-12-18T10:00:00Z");
    r.port = "=HYPERLINK(\"x\")";
    r.end = "failed";
    r.code = "0xE2000022";
    r.text = "Line 5, bad checksum";
    const std::string csv = ServiceHistoryCsv({ServiceRecordToJson(r, "j3util")});
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_EQ(header.rfind("time,serialNumber,device,job,", 0), 0u) << header;
    EXPECT_NE(csv.find(",\"/fw/j3 \"\"new\"\".bin\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << "a formula left as it was: " << csv;
    EXPECT_NE(csv.find("\"Line 5, bad checksum\""), std::string::npos) << csv;
    EXPECT_NE(csv.find(",0xE2000022,"), std::string::npos) << csv;
    EXPECT_EQ(RecordResultText(ServiceRecordToJson(r, "j3util")), "failed 0xE2000022: Line 5, bad checksum");
}
