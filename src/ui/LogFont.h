#pragma once
#include <QFont>

// The font of every log view: the system's fixed-pitch font at 10 points, so columns of
// revisions and hex dumps line up whatever fonts the desktop has.
QFont CreateLogFont();
