// The thread's last error, with the Windows error classes the program's code
// tests for (file not found, access denied, ...), mapped from errno.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

enum : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorInvalidData = 13,
  kErrorNotEnoughMemory = 8,
  kErrorWriteProtect = 19,
  kErrorNotSameDevice = 17,
  kErrorNoMoreFiles = 18,
  kErrorNotReady = 21,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorBusy = 170,
  kErrorAlreadyExists = 183,
  kErrorFilenameExceedRange = 206,
  kErrorDirectory = 267,
  kErrorArithmeticOverflow = 534,
  kErrorIoDevice = 1117,
  kErrorCantResolveFilename = 1921,  // too many levels of symbolic links
  kErrorTimeout = 1460,
  kErrorGenFailure = 31,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);

// Windows error class for an errno value (unknown values map to kErrorGenFailure).
uint32_t ErrorFromErrno(int err);
// Sets the last error from errno (or the given errno value) and returns it.
uint32_t SetLastErrorFromErrno(int err);

// The system's message text for a code, ending with "\r\n" as the Windows
// message table does; empty when the code has no text.
std::string FormatErrorMessage(uint32_t code);

}  // namespace plat
