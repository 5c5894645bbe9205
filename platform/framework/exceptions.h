// The exception family of the class library: every error the system raises derives from
// Exception, so a single handler can tell "ours" from anything else.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    ~Exception() override;
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// The silent abort: it unwinds an operation without ever being shown to anybody.
class EAbort : public Exception {
public:
    EAbort();
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

// A failing result code of a COM-style interface (always negative).
class EComError : public Exception {
public:
    explicit EComError(int32_t errorCode);
    int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    int32_t FErrorCode;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// "Cannot open file \"<full path>\". <system error text>"
class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::string& fullPath, const std::string& systemText);
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Raised by the stored-layout reader for malformed or unknown content.
class EReadLayoutError : public Exception {
public:
    using Exception::Exception;
};

class EIVException : public Exception {
public:
    using Exception::Exception;
};

class EIVPNGException : public EIVException {
public:
    using EIVException::EIVException;
};
