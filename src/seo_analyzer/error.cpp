/*
 * Builds the display forms of Error. os() fills an OS error from an errno value with the system's
 * message text. debug() renders each kind, using errno_kind to name common errno values and
 * debug_quote to quote and escape message text. debug_quote is also exported for other debug
 * forms.
 */
#include "seo_analyzer/error.h"

#include <cstdio>
#include <cstring>

namespace quenlow::seo_analyzer {

namespace {

// Maps an errno value to the short category name shown in the Os debug form. EACCES and EPERM
// share a name, and any value not listed, 0 included, gives "Uncategorized".
const char* errno_kind(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EINTR: return "Interrupted";
    case EINVAL: return "InvalidInput";
    case ETIMEDOUT: return "TimedOut";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case EPIPE: return "BrokenPipe";
    case EAGAIN: return "WouldBlock";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOSPC: return "StorageFull";
    case EROFS: return "ReadOnlyFilesystem";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ENOMEM: return "OutOfMemory";
    case EFBIG: return "FileTooLarge";
    case EBUSY: return "ResourceBusy";
    case EXDEV: return "CrossesDevices";
    case ELOOP: return "FilesystemLoop";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENOTCONN: return "NotConnected";
    default: return "Uncategorized";
  }
}

}  // namespace

// The message is whatever strerror returns at the time of the call. code_ is set afterwards
// because the private constructor takes only a kind and a text.
Error Error::os(int code) {
  Error e(Kind::Os, std::strerror(code));
  e.code_ = code;
  return e;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Iterating as unsigned char keeps bytes 0x80 and above out of the c < 0x20 test, so multi-byte
  // UTF-8 passes through unescaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string Error::debug() const {
  switch (kind_) {
    case Kind::Message:
    // Message and NotAPage show only the quoted text, with no kind tag.
    case Kind::NotAPage: return debug_quote(message_);
    case Kind::Os:
      return "Os { code: " + std::to_string(code_) + ", kind: " + errno_kind(code_) +
             ", message: " + debug_quote(message_) + " }";
    case Kind::Interrupted: return "Interrupted";
    case Kind::Eof: return "Eof";
  }
  // Reached only when kind_ holds a value that none of the cases names.
  return debug_quote(message_);
}

}  // namespace quenlow::seo_analyzer
