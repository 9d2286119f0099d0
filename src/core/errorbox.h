#pragma once
#include <QString>

// Text of the standard error box: a period is added when the text is not empty and its
// last character sorts after "." (letters and digits do, ")" and "." do not).
QString errorBoxText(const QString &message);

// Application title from the executable's path: the file name without its folder, cut at its
// first period, every character after the first in lower case.
QString applicationTitle(const QString &executablePath);
