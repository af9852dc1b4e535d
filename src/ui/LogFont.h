#pragma once
#include <QFont>

// The font of every log view, at 10 points: the system's fixed font when all its characters
// really have one width, else the first installed monospace family that has, so columns of
// revisions and hex dumps line up whatever fonts the desktop has. (fontconfig does not mark
// every monospace family as such, nor is every family it maps "monospace" to even.)
QFont CreateLogFont();

// The same choice starting from a given font instead of the system's fixed font.
QFont ChooseLogFont(const QFont& preferred);

// Whether every printable ASCII character of the font has the same advance.
bool HasOneCharacterWidth(const QFont& font);
