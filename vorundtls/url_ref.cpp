#include "vorundtls/url_ref.h"

#include <optional>

#include "origin/url.h"

namespace vorund::vorundtls {

namespace {

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  static constexpr std::string_view kSlash = "/";
  std::string out;
  out.reserve(in.size());
  auto pop_segment = [&out] {
    size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = kSlash;
    } else if (in.substr(0, 4) == "/../") {
      in.remove_prefix(3);
      pop_segment();
    } else if (in == "/..") {
      in = kSlash;
      pop_segment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t end = in.find('/', in[0] == '/' ? 1 : 0);
      if (end == std::string_view::npos) end = in.size();
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

bool HasAuthority(const origin::URL& u) { return !u.host.empty() || u.user_info.has_value(); }
bool HasQuery(const origin::URL& u) { return u.force_query || !u.raw_query.empty(); }

}  // namespace

Result<std::string> ResolveReference(std::string_view base_text, std::string_view ref_text) {
  Result<origin::URL> base = origin::ParseURL(base_text);
  if (!base.ok()) return base.error();
  Result<origin::URL> ref = origin::ParseURL(ref_text);
  if (!ref.ok()) return ref.error();
  if (!ref->opaque.empty()) return ref->String();

  // The authority part of the target, written through origin::URL (host escaping).
  origin::URL head;
  std::string path;
  std::optional<std::string> query;
  const std::string ref_path = ref->EscapedPath();
  if (HasQuery(*ref)) query = ref->raw_query;
  if (!ref->scheme.empty() || HasAuthority(*ref)) {
    head.scheme = ref->scheme.empty() ? base->scheme : ref->scheme;
    head.user_info = ref->user_info;
    head.host = ref->host;
    path = RemoveDotSegments(ref_path);
  } else {
    head.scheme = base->scheme;
    head.user_info = base->user_info;
    head.host = base->host;
    const std::string base_path = base->EscapedPath();
    if (ref_path.empty()) {
      path = base_path;
      if (!query && HasQuery(*base)) query = base->raw_query;
    } else if (ref_path[0] == '/') {
      path = RemoveDotSegments(ref_path);
    } else if (HasAuthority(*base) && base_path.empty()) {
      path = RemoveDotSegments("/" + ref_path);
    } else {
      size_t slash = base_path.rfind('/');
      std::string merged =
          (slash == std::string::npos ? std::string() : base_path.substr(0, slash + 1)) + ref_path;
      path = RemoveDotSegments(merged);
    }
  }
  std::string text = head.String();
  if (!path.empty() && path[0] != '/' && HasAuthority(head)) text += '/';
  text += path;
  if (query) text += "?" + *query;
  if (!ref->fragment.empty()) text += "#" + ref->fragment;
  Result<origin::URL> out = origin::ParseURL(text);
  if (!out.ok()) return out.error();
  return out->String();
}

std::string RefererFor(std::string_view url) {
  Result<origin::URL> u = origin::ParseURL(url);
  if (!u.ok()) return "";
  u->user_info.reset();
  u->fragment.clear();
  return u->String();
}

}  // namespace vorund::vorundtls
