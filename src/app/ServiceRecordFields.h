#pragma once
#include <QJsonObject>
#include <string>
#include <utility>
#include <vector>

// A record of the service history as a reader sees it: labelled fields in a fixed order
// ("Result", "failed (unit lost) 5: Input/output error"), fields the record lacks left out, and
// any field this version does not know shown under its own name, so nothing of a record is hidden.
using RecordField = std::pair<std::string, std::string>;
std::vector<RecordField> RecordFields(const QJsonObject& record);
// The fields as aligned "Label:  value" lines, control characters written as \xNN.
std::string RecordFieldsText(const QJsonObject& record);
