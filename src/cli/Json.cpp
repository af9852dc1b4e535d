/*
 * Builds one-line JSON objects as text and reads such lines back. Each member is turned into
 * finished JSON text when it is added, plain values through Qt's writer and nested objects through
 * their own Text(), so writing the object only joins strings in the order of adding.
 */
#include "cli/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "model/Model.h"

namespace {

std::string Written(const QJsonValue& value) {
    // Qt writes only documents: the value alone is the array's one element.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output puts no spaces inside the brackets, so dropping the first and last byte
    // leaves the value: ["a"] becomes "a".
    return std::string(text.constData() + 1, static_cast<size_t>(text.size()) - 2);
}

}  // namespace

QJsonValue JsonText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string JsonString(const std::string& text) { return Written(JsonText(text)); }

QJsonValue JsonSerialNumber(WORD serial) {
    return serial == SERIAL_NUMBER_UNKNOWN ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64{serial});
}

CJsonObject& CJsonObject::Add(const std::string& key, const QJsonValue& value) {
    // A key added twice is not replaced: both members are written.
    m_members.emplace_back(JsonString(key), Written(value));
    return *this;
}

CJsonObject& CJsonObject::Add(const std::string& key, const CJsonObject& object) {
    // Takes the object's text as it is now; members added to it later don't show up here.
    m_members.emplace_back(JsonString(key), object.Text());
    return *this;
}

CJsonObject& CJsonObject::Add(const std::string& key, const std::vector<CJsonObject>& objects) {
    std::string list = "[";
    // A size above 1 means an element already follows the bracket; no objects give [].
    for (const CJsonObject& o : objects) list += (list.size() > 1 ? "," : "") + o.Text();
    m_members.emplace_back(JsonString(key), list + "]");
    return *this;
}

CJsonObject& CJsonObject::Add(const std::string& key, const std::vector<std::string>& texts) {
    QJsonArray list;
    for (const std::string& t : texts) list.append(JsonText(t));
    m_members.emplace_back(JsonString(key), Written(list));
    return *this;
}

CJsonObject& CJsonObject::AddSeconds(const std::string& key, double seconds) {
    // 12.34 becomes 123.4, rounds to 123 and is written as 12.3.
    return Add(key, QJsonValue(std::round(seconds * 10) / 10));
}

CJsonObject& CJsonObject::Append(const CJsonObject& other) {
    m_members.insert(m_members.end(), other.m_members.begin(), other.m_members.end());
    return *this;
}

std::string CJsonObject::Text() const {
    std::string text = "{";
    for (const auto& [key, value] : m_members) text += (text.size() > 1 ? "," : "") + key + ":" + value;
    return text + "}";
}

std::optional<QJsonObject> ParseJsonObject(const std::string& line) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    // An array such as [1] parses without error, so the object test is needed too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::string JsonTextOf(const QJsonObject& object, const char* key) {
    // A member that is not a string, such as a number, also gives empty text.
    return object.value(QLatin1String(key)).toString().toStdString();
}
