#pragma once
// Errors of the tool carry the exact text the operator sees. Plain C++ so that the
// Windows-only files, which are built without Qt, can raise them too.
#include <stdexcept>
#include <string>

class EError : public std::runtime_error {
public:
    explicit EError(const std::string &text) : std::runtime_error(text) {}
};

// Serial port layer: open, write, read and close failures.
class EComPort : public EError {
public:
    // Why an open failed, where the window has more to say than the text.
    // LeftExclusive: the device is in exclusive mode, but no program that lives has it (one
    // that ended without letting it go), and the system lets only its administrator in.
    enum class Cause { Other, AccessDenied, LeftExclusive };
    explicit EComPort(const std::string &text, Cause cause = Cause::Other)
        : EError(text), m_cause(cause) {}
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// Text that is not an integer.
class EConvertError : public EError {
public:
    using EError::EError;
};

// System registry (Windows) and the port sources that stand in for it.
class ERegistryException : public EError {
public:
    using EError::EError;
};

// Settings file that cannot be written.
class EIniFileException : public EError {
public:
    using EError::EError;
};
