#pragma once
// What goes back to a terminal for each byte its keyboard sends.
#include <QByteArray>

namespace echo {

// BS erases (BS space BS), CR shows the letters "CR", ESC clears the screen; every other
// byte, NUL included, comes back as it is.
QByteArray of(unsigned char byte);

} // namespace echo
