/*
 * Flattens a JSON record into labelled text fields: known keys first, in a fixed order, then the
 * keys that nothing has claimed. RecordFields notes each key it handles in a set, and its closing
 * loop passes over those. RecordFieldsText sets the same list out in two columns.
 */
#include "app/ServiceRecordFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <set>

#include "app/ServiceHistoryFile.h"
#include "text/Utf8.h"

namespace {

std::string S(const QString& text) { return text.toUtf8().toStdString(); }

std::string ValueText(const QJsonValue& value) {
    if (value.isString()) return S(value.toString());
    // Fifteen significant digits print 38400 as "38400" and 0.1 as "0.1", without a binary
    // rounding tail.
    if (value.isDouble()) return S(QString::number(value.toDouble(), 'g', 15));
    if (value.isBool()) return value.toBool() ? "true" : "false";
    if (value.isObject()) return S(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    if (value.isArray()) return S(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    // Null and a missing key both end here as empty text, which keeps the field out of the list.
    return {};
}

}  // namespace

std::vector<RecordField> RecordFields(const QJsonObject& record) {
    std::vector<RecordField> fields;
    std::set<QString> shown;
    // Reading a key also marks it as shown, so a call whose result is dropped still has its use:
    // it keeps the key out of the closing loop.
    auto text = [&](const char* key) {
        shown.insert(QLatin1String(key));
        return ValueText(record.value(QLatin1String(key)));
    };
    auto add = [&](const char* label, const std::string& value) {
        if (!value.empty()) fields.emplace_back(label, value);
    };
    // An absent value stays empty; with the unit appended it would pass the test in add and show a
    // bare " s".
    auto withUnit = [](const std::string& value, const char* unit) { return value.empty() ? value : value + unit; };
    add("Time (UTC)", text("time"));
    text("device");
    text("serialNumber");
    add("Unit", RecordUnitText(record));
    text("part");
    text("slot");
    text("job");
    add("Job", RecordJobText(record));
    text("end");
    text("code");
    text("text");
    add("Result", RecordResultText(record));
    add("File", text("file"));
    add("SHA-256", text("sha256"));
    add("File revision", text("fileRevision"));
    add("Revision before", text("revisionBefore"));
    add("Revision after", text("revisionAfter"));
    add("File's unit", text("fileSerialNumber"));
    add("Port", text("port"));
    add("Port by id", text("portById"));
    add("Speed", withUnit(text("speed"), " bit/s"));
    add("Duration", withUnit(text("durationSeconds"), " s"));
    // Marked by hand because the object is written out as "A 1, B 2" instead of going through text
    // as JSON.
    shown.insert(QStringLiteral("revisions"));
    std::string revisions;
    const QJsonObject parts = record.value(QLatin1String("revisions")).toObject();
    for (auto part = parts.begin(); part != parts.end(); ++part)
        revisions += (revisions.empty() ? "" : ", ") + S(part.key()) + " " + ValueText(part.value());
    add("Revisions", revisions);
    const std::string program = text("program");
    const std::string version = text("version");
    add("Program", program + (program.empty() || version.empty() ? "" : " ") + version);
    add("Host", text("host"));
    add("User", text("user"));
    for (auto other = record.begin(); other != record.end(); ++other) {
        if (shown.count(other.key()) != 0) continue;
        if (std::string value = ValueText(other.value()); !value.empty()) fields.emplace_back(S(other.key()), value);
    }
    return fields;
}

std::string RecordFieldsText(const QJsonObject& record) {
    const std::vector<RecordField> fields = RecordFields(record);
    size_t width = 0;
    for (const auto& [label, value] : fields) width = std::max(width, label.size());
    std::string text;
    // The width is that of the longest label, so the subtraction cannot wrap: with "Revision
    // before" (15) as the longest, "File" (4) gets 15 - 4 + 2 = 13 blanks.
    for (const auto& [label, value] : fields)
        text += PrintableName(label) + ":" + std::string(width - label.size() + 2, ' ') + PrintableName(value) + "\n";
    return text;
}
