/*
 * Keeps one Windows error code per thread and translates errno values into such codes. A failing
 * caller hands errno to SetLastErrorFromErrno, which maps it through ErrorFromErrno and stores the
 * result; later code on the same thread reads it with GetLastError and can turn it into text with
 * FormatErrorMessage. Reading does not reset the code, so it describes a call only when that call
 * failed or sets the code itself.
 */
#include "platform/sys/last_error.h"

#include <cerrno>

namespace plat {
namespace {
// One slot per thread, so a failure on one thread cannot overwrite the code another thread is
// about to read.
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

// Several errno values share a class, so the mapping cannot be reversed: EMFILE (the process's
// limit) and ENFILE (the system's limit) both give 4.
uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EROFS: return kErrorWriteProtect;
    // Gives 183, not kErrorFileExists (80), so code that tests for an existing name after a system
    // call has to compare with kErrorAlreadyExists.
    case EEXIST: return kErrorAlreadyExists;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EISDIR: return kErrorDirectory;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EXDEV: return kErrorNotSameDevice;
    case EBUSY:
    case ETXTBSY: return kErrorBusy;
    case ENAMETOOLONG: return kErrorFilenameExceedRange;
    case EINVAL: return kErrorInvalidParameter;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EIO: return kErrorIoDevice;
    case ELOOP: return kErrorCantResolveFilename;
    case EPIPE: return kErrorBrokenPipe;
    case ETIMEDOUT: return kErrorTimeout;
    case EOVERFLOW:
    case EFBIG: return kErrorArithmeticOverflow;
    // On Linux ENOTSUP has the same number as EOPNOTSUPP, so it is covered here and a case of its
    // own would not compile.
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    // EWOULDBLOCK has no case and becomes 31 here, so a caller that must recognise a held lock
    // tests errno before mapping it, as InstanceLock::Take does.
    default: return kErrorGenFailure;
  }
}

// The value is a parameter because cleanup calls such as close may change errno: a caller that
// cleans up first saves errno and passes the saved copy.
uint32_t SetLastErrorFromErrno(int err) {
  uint32_t code = ErrorFromErrno(err);
  t_lastError = code;
  return code;
}

std::string FormatErrorMessage(uint32_t code) {
  const char* text = nullptr;
  switch (code) {
    case kErrorSuccess: text = "The operation completed successfully."; break;
    case kErrorInvalidFunction: text = "Incorrect function."; break;
    case kErrorFileNotFound: text = "The system cannot find the file specified."; break;
    case kErrorPathNotFound: text = "The system cannot find the path specified."; break;
    case kErrorTooManyOpenFiles: text = "The system cannot open the file."; break;
    case kErrorAccessDenied: text = "Access is denied."; break;
    case kErrorInvalidHandle: text = "The handle is invalid."; break;
    case kErrorInvalidData: text = "The data is invalid."; break;
    case kErrorNotEnoughMemory: text = "Not enough memory resources are available to process this command."; break;
    case kErrorNotSameDevice: text = "The system cannot move the file to a different disk drive."; break;
    case kErrorNoMoreFiles: text = "There are no more files."; break;
    case kErrorWriteProtect: text = "The media is write protected."; break;
    case kErrorNotReady: text = "The device is not ready."; break;
    case kErrorWriteFault: text = "The system cannot write to the specified device."; break;
    case kErrorReadFault: text = "The system cannot read from the specified device."; break;
    case kErrorGenFailure: text = "A device attached to the system is not functioning."; break;
    case kErrorSharingViolation: text = "The process cannot access the file because it is being used by another process."; break;
    case kErrorLockViolation: text = "The process cannot access the file because another process has locked a portion of the file."; break;
    case kErrorHandleEof: text = "Reached the end of the file."; break;
    case kErrorNotSupported: text = "The request is not supported."; break;
    case kErrorFileExists: text = "The file exists."; break;
    case kErrorInvalidParameter: text = "The parameter is incorrect."; break;
    case kErrorBrokenPipe: text = "The pipe has been ended."; break;
    case kErrorDiskFull: text = "There is not enough space on the disk."; break;
    case kErrorInsufficientBuffer: text = "The data area passed to a system call is too small."; break;
    case kErrorInvalidName: text = "The filename, directory name, or volume label syntax is incorrect."; break;
    case kErrorDirNotEmpty: text = "The directory is not empty."; break;
    case kErrorBusy: text = "The requested resource is in use."; break;
    case kErrorAlreadyExists: text = "Cannot create a file when that file already exists."; break;
    case kErrorFilenameExceedRange: text = "The filename or extension is too long."; break;
    case kErrorDirectory: text = "The directory name is invalid."; break;
    case kErrorArithmeticOverflow: text = "Arithmetic result exceeded 32 bits."; break;
    case kErrorIoDevice: text = "The request could not be performed because of an I/O device error."; break;
    case kErrorCantResolveFilename: text = "The name of the file cannot be resolved by the system."; break;
    case kErrorTimeout: text = "This operation returned because the timeout period expired."; break;
    // A code added to the enum needs a case above, or its message comes back empty, without even
    // the line end.
    default: return std::string();
  }
  return std::string(text) + "\r\n";
}

}  // namespace plat
