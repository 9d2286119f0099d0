#include "serial/adapterwatch.h"

// A COM name is the adapter's on Windows (the system gives an adapter its number back); whether
// it is there is for the open to find out.
void AdapterWatch::remember(const QString &portName) {
    m_portName = portName;
}

QString AdapterWatch::findAgain() const {
    return m_portName;
}
