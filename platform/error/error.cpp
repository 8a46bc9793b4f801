#include "platform/error/error.h"

#include <cctype>
#include <cstring>

#include "platform/ascii/ascii.h"

namespace vorund::platform {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Impl>(Impl{std::move(message), nullptr, nullptr}));
}

Error Error::Marked(const Error& error, const Error& kind) {
  if (!error) return Error();
  return Error(std::make_shared<const Impl>(Impl{error.Message(), error.impl_, kind.impl_}));
}

Error Error::Wrap(std::string_view context, const Error& cause) {
  if (!cause) return Error();
  std::string text;
  text.reserve(context.size() + 2 + cause.Message().size());
  text.append(context).append(": ").append(cause.Message());
  return Error(std::make_shared<const Impl>(Impl{std::move(text), cause.impl_, nullptr}));
}

const std::string& Error::Message() const {
  static const std::string empty;
  return impl_ ? impl_->message : empty;
}

Error Error::Cause() const { return impl_ ? Error(impl_->cause) : Error(); }

bool Error::Is(const Error& target) const {
  if (!target) return !impl_;
  for (const Impl* p = impl_.get(); p != nullptr; p = p->cause.get()) {
    if (p == target.impl_.get() || p->kind == target.impl_) return true;
  }
  return false;
}

std::string ErrnoText(int err) {
  char buf[256];
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty()) text[0] = ascii::ToLower(text[0]);
  return text;
}

}  // namespace vorund::platform
