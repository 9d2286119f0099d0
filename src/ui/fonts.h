#pragma once
// The fonts the windows draw with, by names each system has: Windows knows no "Sans Serif"
// (its font mapper then picks a serif face without bold), and a fixed-pitch family that is not
// installed would leave the monitor's columns out of line.
#include <QFont>
#include <QStringList>

// The platform's sans serif, first choice first.
QStringList sansSerifFamilies();

// The monitor's font: fixed pitch whatever the system has, at the system's size for it.
QFont fixedPitchFont();
