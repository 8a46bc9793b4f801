// libFuzzer target for the JSON reader, writer and record decoder. Whatever the
// input, reading must not crash; a value that was read must write, and the text
// must read back and write again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"

namespace json = vorund::platform::json;

namespace {

struct Inner {
  std::vector<json::Value> path;
  std::optional<int64_t> max_age;
  std::string scope;
  static constexpr auto Fields() {
    return std::tuple{json::Field("path", &Inner::path), json::Field("maxAge", &Inner::max_age),
                      json::Field("scope", &Inner::scope)};
  }
};

struct Outer {
  std::string query;
  uint32_t count = 0;
  double ratio = 0;
  bool flag = false;
  std::vector<uint8_t> bytes;
  std::vector<Inner> hints;
  std::map<std::string, std::vector<std::string>> headers;
  json::Map extensions;
  static constexpr auto Fields() {
    return std::tuple{
        json::Field("query", &Outer::query),     json::Field("count", &Outer::count),
        json::Field("ratio", &Outer::ratio),     json::Field("flag", &Outer::flag),
        json::Field("bytes", &Outer::bytes),     json::Field("hints", &Outer::hints),
        json::Field("headers", &Outer::headers), json::Field("extensions", &Outer::extensions)};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  json::ReadOptions opts{64};
  auto r = json::Read(in, opts);
  if (r.ok()) {
    if (r->end > size) abort();
    std::string out;
    if (json::Write(r->value, &out)) abort();
    // Large integral floats print as their shortest digits padded with zeros and
    // read back as exact integers, so values are compared from the second reading.
    auto back = json::Parse(out, opts);
    if (!back.ok()) abort();
    std::string again;
    if (json::Write(back.value(), &again) || again != out) abort();
    auto third = json::Parse(again, opts);
    if (!third.ok() || !(third.value() == back.value())) abort();
  }
  Outer o;
  (void)json::ReadTyped(in, &o, nullptr, opts);
  json::DecodeOptions weak;
  weak.weak_numbers = true;
  if (r.ok()) (void)json::Decode(r->value, &o, weak);
  std::string w;
  (void)json::WriteTyped(o, &w);
  return 0;
}
