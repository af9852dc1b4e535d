/*
 * Appends service records to a JSON-lines file, reads them back, and turns them into table texts
 * and CSV. Append builds the line first, then opens and checks the file, waits for the lock, mends
 * a torn end, writes and syncs; it returns nothing, so a failure to open, lock or write is told
 * through the error callback. Reading goes through the backward scan and takes no lock. The JSON
 * keys set in ServiceRecordToJson tie the rest together: the unit comparison, the filter, the
 * table texts and the CSV look values up by those names.
 */
#include "app/ServiceHistoryFile.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <QJsonDocument>

#include "Version.h"
#include "app/ServiceHistoryScan.h"
#include "app/ServiceRecordFields.h"
#include "platform/UserFolders.h"
#include "text/Format.h"

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The user's login name; empty when the system has none for the uid.
std::string UserName(uid_t uid = getuid()) {
    if (const passwd* pw = getpwuid(uid); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
    return {};
}

// "/a/b/h.jsonl" gives "/a/b"; a bare name and a file directly under the root give an empty text,
// since there is no folder to create for them.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// write may take only part of the data or be interrupted by a signal, so the loop goes on from
// `done` until all is out. When it returns false, a part of the line may already be in the file.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string OwnerName(uid_t uid) {
    const std::string name = UserName(uid);
    return name.empty() ? "uid " + std::to_string(uid) : name;
}

// Why root must not append to the file it opened; empty when it may.
std::string RootRefusal(const struct stat& info, const std::string& program) {
    if (info.st_uid != 0)
        return Format(
            "it belongs to %s, and %s runs as root, which appends only to its own files; run %s as %s, "
            "or give root a history of its own",
            OwnerName(info.st_uid), program, program, OwnerName(info.st_uid));
    if (info.st_nlink > 1)
        return Format("it has %u names (hard links), and %s runs as root, which appends only to a file with one name",
                      static_cast<unsigned>(info.st_nlink), program);
    return {};
}

// A torn last line from a program that died while writing must not swallow the next record.
bool EndsInNewline(int fd) {
    struct stat info {};
    // An empty file, or one whose size cannot be had, counts as ended, so no line break goes
    // before its first record. A failed read below counts as torn: the extra line break makes at
    // most a blank line, which the scan skips.
    if (fstat(fd, &info) != 0 || info.st_size == 0) return true;
    char last = '\n';
    return pread(fd, &last, 1, info.st_size - 1) == 1 && last == '\n';
}

QString Str(const QJsonObject& record, const char* key) { return record.value(QLatin1String(key)).toString(); }

enum class LockWait { Locked, HeldTooLong, Stopped };

// The exclusive lock, tried again every 10 ms until the deadline, or until stopFd is readable.
// A file system that cannot lock at all (ENOLCK) gets its record all the same, as before.
LockWait LockWithin(int fd, int stopFd, std::chrono::milliseconds deadline, std::chrono::milliseconds notice,
                    const std::function<void()>& onLongWait) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kRetry{10};
    const Clock::time_point start = Clock::now();
    bool told = false;
    for (;;) {
        // A blocking flock could be neither timed nor stopped through stopFd, so the lock is only
        // tried. The try comes before the deadline check: even a deadline of 0 gets one attempt.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockWait::Locked;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return LockWait::Locked;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (waited >= deadline) return LockWait::HeldTooLong;
        if (!told && waited >= notice) {
            told = true;
            if (onLongWait) onLongWait();
        }
        pollfd stop{stopFd, POLLIN, 0};
        // The last sleep is cut to what is left: with 4 ms to the deadline it is 4 ms, not 10.
        const int wait = static_cast<int>(std::min(kRetry, deadline - waited).count());
        // Without a stopFd, poll gets no descriptors and is a plain sleep. The descriptor is only
        // watched, not read, so what it holds stays there for its owner; a closed writing end
        // (POLLHUP) stops the wait too.
        if (::poll(&stop, stopFd >= 0 ? 1 : 0, wait) > 0 && (stop.revents & (POLLIN | POLLHUP)) != 0)
            return LockWait::Stopped;
    }
}

}  // namespace

std::string DefaultServiceHistoryPath() {
    const std::string data = GetDataHomeFolder();
    return data.empty() ? std::string() : data + "/Ulvanter/J3 Utility/history.jsonl";
}

std::string ServiceHistoryPath(const std::string& setting) {
    return setting.empty() ? DefaultServiceHistoryPath() : setting;
}

// Unknown values are left out rather than written as placeholders: empty texts, a slot or serial
// number below 0, a speed of 0. Slot 0 is a real value and is kept. The readers depend on this:
// IsSameUnit takes a missing serial number as -1.
QJsonObject ServiceRecordToJson(const CServiceRecord& r, const std::string& program) {
    QJsonObject o;
    auto text = [&](const char* key, const std::string& value) {
        if (!value.empty()) o.insert(QLatin1String(key), Q(value));
    };
    text("time", r.time);
    text("job", r.job);
    text("part", r.part);
    if (r.slot >= 0) o.insert(QLatin1String("slot"), r.slot);
    text("file", r.file);
    text("sha256", r.fileSha256);
    text("fileRevision", r.fileRevision);
    text("revisionBefore", r.revisionBefore);
    text("revisionAfter", r.revisionAfter);
    if (r.fileSerialNumber >= 0) o.insert(QLatin1String("fileSerialNumber"), r.fileSerialNumber);
    text("end", r.end);
    if (!r.code.empty()) o.insert(QLatin1String("code"), Q(r.code));
    text("text", r.text);
    if (r.serialNumber >= 0) o.insert(QLatin1String("serialNumber"), r.serialNumber);
    text("device", r.device);
    text("port", r.port);
    text("portById", r.portById);
    if (r.speed != 0) o.insert(QLatin1String("speed"), static_cast<qint64>(r.speed));
    // An empty map leaves the key out, so LastServiceRevisions passes this record over and goes on
    // to an older one that has revisions.
    if (!r.revisions.empty()) {
        QJsonObject revisions;
        for (const auto& [part, revision] : r.revisions) revisions.insert(Q(part), Q(revision));
        o.insert(QLatin1String("revisions"), revisions);
    }
    // Cut to whole milliseconds: 1.23456 becomes 1234 and then 1.234.
    o.insert(QLatin1String("durationSeconds"),
             static_cast<double>(static_cast<long long>(r.durationSeconds * 1000)) / 1000);
    text("program", program);
    o.insert(QLatin1String("version"), QLatin1String(J3_VERSION_TEXT));
    text("host", HostName());
    text("user", UserName());
    return o;
}

CServiceHistoryFile::CServiceHistoryFile(std::string path, std::string program,
                                         std::function<void(const std::string&)> onError)
    : m_path(std::move(path)), m_program(std::move(program)), m_onError(std::move(onError)) {}

void CServiceHistoryFile::Append(const CServiceRecord& record) {
    // The compact form has no line breaks, and those inside texts are escaped, so a record is
    // exactly one line; the indented form would break the file's format.
    const QByteArray json = QJsonDocument(ServiceRecordToJson(record, m_program)).toJson(QJsonDocument::Compact);
    std::string line(json.constData(), static_cast<std::size_t>(json.size()));
    line += '\n';
    // Without a `reason` the text comes from errno, so nothing that may change errno can stand
    // between the failed call and this one.
    auto fail = [&](const char* what, const char* reason = nullptr) {
        const std::string text = Format("The service history \"%s\" could not be %s: %s", m_path, what,
                                        reason != nullptr ? reason : std::strerror(errno));
        // A job's records meet the same fault one after another (the contact's, then the job's):
        // it is told once, and again only after a record got through.
        if (text == m_lastFault) return;
        m_lastFault = text;
        if (m_onError) m_onError(text);
    };
    if (m_path.empty()) {
        errno = ENOENT;
        return fail("found (no home folder)");
    }
    if (const std::string folder = FolderOf(m_path); !folder.empty()) CreateDirectories(folder);
    // Root appends only to a file of its own that the path names itself: another user could have
    // pointed the path at any file (a link to /etc/passwd, their file linked to one of root's).
    // The checks are made on what was opened, so nothing can be swapped in between.
    const bool asRoot = geteuid() == 0;
    // O_RDWR and not write-only, because EndsInNewline reads the last byte through the same
    // descriptor. O_APPEND puts each write at the end the file has at that moment, even if another
    // process has added to it since the open. O_NONBLOCK keeps the open from hanging on a device
    // or pipe, which is refused just below.
    const int fd =
        ::open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | (asRoot ? O_NOFOLLOW : 0), 0644);
    if (fd < 0 && asRoot && errno == ELOOP)
        return fail("used", Format("it is a symbolic link, and %s runs as root, which appends only to a file the path "
                                   "names itself; give the file's own path",
                                   m_program)
                                .c_str());
    if (fd < 0) return fail("opened");
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("used", "it is no regular file");
    }
    if (const std::string refusal = asRoot ? RootRefusal(info, m_program) : std::string(); !refusal.empty()) {
        ::close(fd);
        return fail("used", refusal.c_str());
    }
    // One writer at a time: the torn-line check and the record's write belong together. Another
    // program that keeps the lock (a stuck writer, a lock held by hand) must not hold the job up.
    const double deadlineSeconds = static_cast<double>(m_lockDeadline.count()) / 1000;
    const LockWait lock = LockWithin(fd, m_stopFd, m_lockDeadline, kLockNotice, [&] {
        if (const auto& notice = m_onWait ? m_onWait : m_onError)
            notice(Format("The service history \"%s\" is locked by another program; waiting up to %g s for it", m_path,
                          deadlineSeconds));
    });
    if (lock != LockWait::Locked) {
        ::close(fd);
        return fail("locked", lock == LockWait::HeldTooLong
                                  ? Format("another program has held it for %g s; this job's record was not written",
                                           deadlineSeconds)
                                        .c_str()
                                  : "another program holds it, and the wait for it was cancelled; this job's record "
                                    "was not written");
    }
    // Checked only now that the lock is held: before that, another writer's half-written record
    // would look like a torn line. The cut-off line stays behind as one damaged line, and the new
    // record starts its own.
    if (!EndsInNewline(fd)) line.insert(line.begin(), '\n');
    const bool written = WriteAll(fd, line) && fdatasync(fd) == 0;
    // close may change errno, which `fail` turns into the reason, so the error of the write or the
    // sync is kept and put back.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (!written) return fail("written");
    m_lastFault.clear();
}

std::map<std::string, std::string> CServiceHistoryFile::LastRevisions(const CServiceRecord& unit) {
    return LastServiceRevisions(m_path, unit);
}

// A serial number on either side decides: 12345 against a record with none is another unit. Only
// when neither has one is the port compared, by "portById" if `unit` has that and by "port"
// otherwise. The device text must be equal in every case.
bool IsSameUnit(const QJsonObject& record, const CServiceRecord& unit) {
    if (S(Str(record, "device")) != unit.device) return false;
    const int serial = record.value(QLatin1String("serialNumber")).toInt(-1);
    if (unit.serialNumber >= 0 || serial >= 0) return serial == unit.serialNumber;
    const std::string port = S(Str(record, unit.portById.empty() ? "port" : "portById"));
    return port == (unit.portById.empty() ? unit.port : unit.portById);
}

CServiceHistoryContents ReadServiceHistory(const std::string& path) {
    CServiceHistoryContents contents;
    // The empty filter rules no line out, so the count of damaged lines covers all that was read.
    // Records come newest first, hence the reverse below. After a read error the records got until
    // then are still returned beside the error.
    const CHistoryScanEnd end = ScanServiceHistory(path, {}, [&](const QJsonObject& record) {
        contents.records.push_back(record);
        return true;
    });
    std::reverse(contents.records.begin(), contents.records.end());
    contents.tornLastLine = end.tornLastLine;
    contents.damagedLines = end.damagedLines;
    contents.error = end.error;
    return contents;
}

bool MatchesFilter(const QJsonObject& record, const CServiceHistoryFilter& filter) {
    if (!filter.unit.empty()) {
        const QJsonValue serial = record.value(QLatin1String("serialNumber"));
        // Compared as text: a filter of "0123" does not find unit 123, and a record without a
        // serial number never matches a unit filter.
        if (!serial.isDouble() || std::to_string(serial.toInt()) != filter.unit) return false;
    }
    // Plain text order works for ISO 8601 times of one form: "2026-12-18T10:00:00Z" sorts after
    // "2026-12-18", so a date takes in its whole day. A record without a time is left out.
    if (!filter.since.empty() && S(Str(record, "time")) < filter.since) return false;
    if (!filter.text.empty()) {
        // The words a reader sees (the table's and the details'), not the file's JSON: "fail"
        // finds a unit lost, and "file" or "code" no longer finds every record by its keys.
        const QString wanted = Q(filter.text);
        const std::vector<RecordField> fields = RecordFields(record);
        if (std::none_of(fields.begin(), fields.end(), [&](const RecordField& field) {
                return Q(field.second).contains(wanted, Qt::CaseInsensitive);
            }))
            return false;
    }
    return true;
}

std::string RecordUnitText(const QJsonObject& record) {
    std::string text = S(Str(record, "device"));
    if (const QJsonValue serial = record.value(QLatin1String("serialNumber")); serial.isDouble())
        text += (text.empty() ? "" : " ") + std::to_string(serial.toInt());
    return text.empty() ? "?" : text;
}

std::string RecordJobText(const QJsonObject& record) {
    std::string text = S(Str(record, "job"));
    if (const std::string part = S(Str(record, "part")); !part.empty()) text += " " + part;
    if (const QJsonValue slot = record.value(QLatin1String("slot")); slot.isDouble())
        text += " " + std::to_string(slot.toInt());
    return text;
}

std::string RecordFileText(const QJsonObject& record) {
    const std::string file = S(Str(record, "file"));
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// An end of "timed out" with the code 0xE2000022 and the text "no answer" reads "failed (timed
// out) 0xE2000022: no answer".
std::string RecordResultText(const QJsonObject& record) {
    std::string text = S(Str(record, "end"));
    // A job the unit, the line or a clock ended failed too; the word says so where it is read.
    if (text == "unit lost" || text == "timed out" || text == "partly written") text = "failed (" + text + ")";
    // A cancel's code says nothing the word does not.
    if (const std::string code = S(Str(record, "code")); !code.empty() && text != "cancelled") text += " " + code;
    if (const std::string why = S(Str(record, "text")); !why.empty()) text += ": " + why;
    return text;
}

namespace {

// The names must be the keys ServiceRecordToJson writes, since each row looks its cells up by
// them; the header and the rows share this order. "revisions" is an object and has no column.
const char* const kCsvColumns[] = {"time",
                                   "serialNumber",
                                   "device",
                                   "job",
                                   "part",
                                   "slot",
                                   "file",
                                   "sha256",
                                   "fileRevision",
                                   "revisionBefore",
                                   "revisionAfter",
                                   "fileSerialNumber",
                                   "end",
                                   "code",
                                   "text",
                                   "port",
                                   "portById",
                                   "speed",
                                   "durationSeconds",
                                   "program",
                                   "version",
                                   "host",
                                   "user"};

}  // namespace

std::string ServiceHistoryCsvHeader() {
    std::string csv;
    for (const char* column : kCsvColumns) csv += std::string(csv.empty() ? "" : ",") + column;
    return csv + "\r\n";
}

std::string ServiceHistoryCsvRow(const QJsonObject& record) {
    // The apostrophe goes in before the quoting test, so =1,2 becomes "'=1,2" with the quotes
    // around it. A quote inside a quoted cell is doubled: a"b becomes "a""b".
    auto cell = [](std::string value) {
        // A spreadsheet may skip a leading tab or carriage return and take what follows for a formula.
        if (!value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos)
            value.insert(value.begin(), '\'');
        if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
        std::string quoted = "\"";
        for (char c : value) {
            if (c == '"') quoted += '"';
            quoted += c;
        }
        return quoted + "\"";
    };
    std::string csv;
    // The header can take an empty `csv` as the sign of the first column; here the first cell may
    // itself be empty, so a flag is needed to keep the comma after it.
    bool first = true;
    for (const char* column : kCsvColumns) {
        const QJsonValue value = record.value(QLatin1String(column));
        // Stays empty for a missing key, so the later cells keep their columns. Fifteen digits
        // print a number such as 1234567 in full, where the default of six would give 1.23457e+06.
        std::string text;
        if (value.isString())
            text = S(value.toString());
        else if (value.isDouble())
            text = S(QString::number(value.toDouble(), 'g', 15));
        if (!first) csv += ',';
        csv += cell(text);
        first = false;
    }
    return csv + "\r\n";
}

std::string ServiceHistoryCsv(const std::vector<QJsonObject>& records) {
    std::string csv = ServiceHistoryCsvHeader();
    for (const QJsonObject& record : records) csv += ServiceHistoryCsvRow(record);
    return csv;
}
