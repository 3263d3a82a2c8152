// The one mapping from system error numbers to the library's error records,
// and the safe formatter used for catalog texts that take arguments.
#include <errno.h>
#include <string.h>

#include <cstdlib>

#include "platform/bos.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"

namespace {

// Used when the catalog has no text for the system-error format: the system's
// text, then the file name.
const unsigned char kDefaultSystemFormat[] = "%s: %s";

// Appends the system's text for CODE (with NAME through the catalog format
// when a name is known) to RECORD, which must be the thread's last error.
void appendSystemText(TqError& record, unsigned int code, const unsigned char* name) {
  if (TqErrorKeeper::getLastError() != &record) return;  // the list refused it
  char sysBuf[256];
  // The GNU form answers a pointer that may or may not be sysBuf.
  const char* sysText = strerror_r(static_cast<int>(code), sysBuf, sizeof sysBuf);
  if (name == nullptr) {
    TqErrorKeeper::appendTextToLastError(tqText(sysText));
    return;
  }
  unsigned char format[kNameBufSize];
  LoadString(nullptr, BOS_MSG_SYSTEM_FORMAT, format, sizeof format);
  // A missing message comes back as its number, which formats nothing.
  char* end = nullptr;
  bool missing = std::strtoul(tqCStr(format), &end, 10) == BOS_MSG_SYSTEM_FORMAT && *end == '\0';
  const unsigned char* useFormat = missing ? kDefaultSystemFormat : format;
  const unsigned char* args[2] = {tqText(sysText), name};
  unsigned char text[kPathBufSize + kNameBufSize];
  bosFormatMessage(text, sizeof text, useFormat, args, 2);
  TqErrorKeeper::appendTextToLastError(text);
}

}  // namespace

int bosMapError(unsigned int code, const unsigned char* name) {
  unsigned short number = 0;
  bool withName = false;
  switch (code) {
    case EPERM: number = BOS_ERR_NOT_PERMITTED; withName = true; break;
    case ENOENT: number = BOS_ERR_NOT_FOUND; withName = true; break;
    case EBADF: number = BOS_ERR_BAD_HANDLE; break;
    case EAGAIN: number = BOS_ERR_LOCKED; break;
    case ENOMEM: number = BOS_ERR_NO_MEMORY; break;
    case EACCES: number = BOS_ERR_ACCESS; withName = true; break;
    case EEXIST: number = BOS_ERR_EXISTS; withName = true; break;
    case EMFILE: number = BOS_ERR_TOO_MANY_FILES; break;
    // The whole system's table of open files, not this process's.
    case ENFILE: number = BOS_ERR_TOO_MANY_OPEN; break;
    // A program being run cannot be opened for writing.
    case ETXTBSY: number = BOS_ERR_IN_USE; withName = true; break;
    case ENOSPC:
      number = name != nullptr ? BOS_ERR_DISK_FULL_FOR : BOS_ERR_DISK_FULL;
      withName = true;
      break;
    case EROFS: number = BOS_ERR_READ_ONLY_FS; withName = true; break;
    case EDEADLK: number = BOS_ERR_DEADLOCK; withName = true; break;
    case ENOLCK: number = BOS_ERR_NO_LOCKS; break;
    // Past the size limit of the process (ulimit -f) or of the file system.
    case EFBIG: number = BOS_ERR_TOO_LARGE; withName = true; break;
    default: break;  // EIO and everything else: the system error itself
  }
  if (number != 0) {
    TqError& record = addError(number);
    if (withName && name != nullptr) record << name;
    return 0;
  }
  TqError& record = addError(BOS_ERR_SYSTEM) << static_cast<unsigned long>(code);
  if (code == EIO && name == nullptr) return 0;
  appendSystemText(record, code, name);
  return 0;
}

int bosMapErrorW(unsigned int code, const unsigned short* name) {
  if (name == nullptr) return bosMapError(code, nullptr);
  unsigned char narrow[kPathBufSize];
  if (bosNameFromUTF16(narrow, name) != 0) return 1;
  return bosMapError(code, narrow);
}

unsigned long bosFormatMessage(unsigned char* out, unsigned long size, const unsigned char* format,
                               const unsigned char* const* args, unsigned int argCount) {
  if (out == nullptr || size == 0) return 0;
  unsigned long len = 0;
  unsigned int next = 0;
  // Appends one byte while room remains; answers false once the text is cut.
  auto put = [&](unsigned char c) {
    if (len + 1 >= size) return false;
    out[len++] = c;
    return true;
  };
  bool room = true;
  for (const unsigned char* p = format; room && p != nullptr && *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      const unsigned char* arg = next < argCount && args != nullptr ? args[next] : nullptr;
      ++next;
      for (; room && arg != nullptr && *arg != '\0'; ++arg) room = put(*arg);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      room = put('%');
      ++p;
    } else {
      room = put(*p);
    }
  }
  out[len] = '\0';
  return len;
}
