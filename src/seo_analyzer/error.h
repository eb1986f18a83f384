// Errors and results. A fallible operation returns Result<T>: either a value
// or an Error whose text() is what the user sees. debug() is the structured
// form printed after "Error: " when a run fails.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace quenlow::seo_analyzer {

class Error {
 public:
  enum class Kind {
    Message,      // a plain text message
    Os,           // an operating-system error with errno
    Interrupted,  // line editor: Ctrl-C
    Eof,          // line editor: Ctrl-D / end of input
    NotAPage,     // a fetched response that is no HTML or XML page (an image, a PDF ...)
  };

  Error() = default;
  explicit Error(std::string message) : kind_(Kind::Message), message_(std::move(message)) {}

  static Error message(std::string text) { return Error(std::move(text)); }
  // An OS error from an errno value; the message is the system's text.
  static Error os(int code);
  static Error from_errno() { return os(errno); }
  static Error from_error_code(const std::error_code& ec) { return os(ec.value()); }
  static Error interrupted() { return Error(Kind::Interrupted, "Interrupted"); }
  static Error eof() { return Error(Kind::Eof, "Eof"); }
  // A response that was fetched but is no page: nothing failed, but there
  // is nothing to analyse. The text says what the response is.
  static Error not_a_page(std::string message) { return Error(Kind::NotAPage, std::move(message)); }

  Kind kind() const { return kind_; }
  int os_code() const { return code_; }
  // The text shown to the user.
  const std::string& text() const { return message_; }
  // The structured form: a quoted, escaped message; an OS error as
  // Os { code: 2, kind: NotFound, message: "No such file or directory" };
  // a line-editor error by its kind.
  std::string debug() const;

 private:
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_ = Kind::Message;
  int code_ = 0;
  std::string message_;
};

// Text in double quotes with backslash escapes, as used by debug forms.
std::string debug_quote(std::string_view text);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }
  Error&& take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  Error&& take_error() { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quenlow::seo_analyzer
