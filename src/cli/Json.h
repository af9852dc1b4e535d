#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"

// j3cli's JSON is always valid UTF-8: every value is written by Qt's JSON writer, and text
// that is not UTF-8 (a file or port name is any bytes) has each byte that is not part of a
// UTF-8 character replaced by U+FFFD.

// The text as a JSON value.
QJsonValue JsonText(const std::string& bytes);
// A JSON string literal for text, quoted and escaped.
std::string JsonString(const std::string& text);
// A unit's serial number as a number, null when it is not known (0xFFFF).
QJsonValue JsonSerialNumber(WORD serial);

// One JSON object written in one line, its members in the order they were added (scripts and
// people read "event" first).
class CJsonObject {
public:
    CJsonObject& Add(const std::string& key, const QJsonValue& value);
    CJsonObject& Add(const std::string& key, const std::string& text) { return Add(key, JsonText(text)); }
    CJsonObject& Add(const std::string& key, const char* text) { return Add(key, JsonText(text)); }
    CJsonObject& Add(const std::string& key, bool value) { return Add(key, QJsonValue(value)); }
    CJsonObject& Add(const std::string& key, int value) { return Add(key, QJsonValue(value)); }
    CJsonObject& Add(const std::string& key, unsigned value) { return Add(key, QJsonValue(qint64{value})); }
    CJsonObject& Add(const std::string& key, unsigned long value) { return Add(key, QJsonValue(qint64(value))); }
    CJsonObject& Add(const std::string& key, const CJsonObject& object);
    CJsonObject& Add(const std::string& key, const std::vector<CJsonObject>& objects);
    CJsonObject& Add(const std::string& key, const std::vector<std::string>& texts);
    // A number of seconds with one decimal, as the tables show them.
    CJsonObject& AddSeconds(const std::string& key, double seconds);
    // The members of other after these.
    CJsonObject& Append(const CJsonObject& other);
    bool Empty() const { return m_members.empty(); }
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> m_members;  // key and value as JSON text
};

// A line that holds one JSON object, as j3cli writes them; none when it is not one.
std::optional<QJsonObject> ParseJsonObject(const std::string& line);
// A member's text (a string's characters in UTF-8); empty when the member is missing.
std::string JsonTextOf(const QJsonObject& object, const char* key);
