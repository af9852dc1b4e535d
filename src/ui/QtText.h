#pragma once
#include <QString>
#include <string>

// The core speaks UTF-8 std::string; widgets speak QString. Conversions happen only here.
inline QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }
