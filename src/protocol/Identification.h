#pragma once

#include <QByteArray>
#include <QString>

// The identification answer (function 0x03, read): version major and minor,
// then the firmware's name. "ABC  v1.7": the text after the version bytes,
// two blanks, v, the version.
QString identificationText(const QByteArray &answer);
