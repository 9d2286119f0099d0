#pragma once
// Errors of the tool carry the exact text the operator sees. Plain C++ so that the
// Windows-only files, which are built without Qt, can raise them too.
#include <stdexcept>
#include <string>
#include <utility>

class EError : public std::runtime_error {
public:
    explicit EError(const std::string &text) : std::runtime_error(text) {}
};

// Serial port layer: open, write, read and close failures.
class EComPort : public EError {
public:
    // Why it failed, where the window has more to say than the system's text: an open
    // refused for lack of rights, a port another program holds, a setting the port refuses,
    // the device gone while open, or a port left in exclusive mode by a program that has ended
    // (which the system lets only its administrator pass).
    enum class Cause { Other, AccessDenied, Held, SettingRefused, DeviceLost, LeftExclusive };
    // detail, UTF-8: for Held the program that holds the port ("minicom (PID 4242)"), empty
    // when unknown; for SettingRefused the setting as the window names it ("velocidade de
    // 250000 bits/s"); for DeviceLost the port's name.
    explicit EComPort(const std::string &text, Cause cause = Cause::Other, std::string detail = {})
        : EError(text), m_cause(cause), m_detail(std::move(detail)) {}
    Cause cause() const { return m_cause; }
    const std::string &detail() const { return m_detail; }

private:
    Cause m_cause;
    std::string m_detail;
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
