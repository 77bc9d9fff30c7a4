// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

// Base of every failure the program reports to the user. The message is UTF-8 and is shown
// as it stands (the exception display may append a period).
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that is not a number of the asked kind.
class EConvertError : public Exception {
  using Exception::Exception;
};

// Stream and file failures.
class EStreamError : public Exception {
  using Exception::Exception;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};

// A named resource that the program does not carry.
class EResNotFound : public Exception {
  using Exception::Exception;
};

// The media player could not do what it was asked.
class EMCIDeviceError : public Exception {
  using Exception::Exception;
};

// The system has run out of something the program needs (timers, for instance).
class EOutOfResources : public Exception {
  using Exception::Exception;
};
