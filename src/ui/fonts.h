#pragma once
// The fonts the windows draw with, by names each system has: Windows knows no "Sans Serif"
// (its font mapper then picks a serif face without bold), and a fixed-pitch family that is not
// installed would leave the monitor's columns out of line.
#include <QFont>
#include <QStringList>

// The platform's sans serif, first choice first: on Windows only families that are installed.
QStringList sansSerifFamilies();

// On Windows, the application's font in an installed sans serif family where Qt's default
// name stands for none; elsewhere nothing to do.
void useInstalledApplicationFont();

// The monitor's font: fixed pitch whatever the system has, at the system's size for it.
QFont fixedPitchFont();
