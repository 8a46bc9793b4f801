// libFuzzer target for the CBOR reader and writer. Whatever the input, reading
// must not crash nor allocate beyond the input; an item that was read must encode,
// and encoding what that reads back must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cbor/cbor.h"

namespace json = vorund::platform::json;

namespace {

struct Record {
  int64_t max_age = 0;
  int32_t policy = 0;
  std::vector<uint8_t> time;
  std::optional<json::Map> data;
  std::optional<std::map<std::string, std::vector<std::string>>> header;
  std::vector<json::Value> list;
  static constexpr auto Fields() {
    return std::tuple{
        json::Field("CacheMaxAge", &Record::max_age),   json::Field("CachePolicy", &Record::policy),
        json::Field("CachedTime", &Record::time),       json::Field("ResponseData", &Record::data),
        json::Field("ResponseHeader", &Record::header), json::Field("list", &Record::list)};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = vorund::cbor::Decode(in, 64);
  if (r.ok()) {
    if (r->end > size) abort();
    std::string once;
    if (vorund::cbor::Encode(r->value, &once)) abort();
    auto back = vorund::cbor::Decode(once, 64);
    if (!back.ok() || back->end != once.size()) abort();
    std::string twice;
    if (vorund::cbor::Encode(back->value, &twice) || twice != once) abort();
    // JSON either refuses the value (NaN, infinities) or writes text that reads back.
    std::string text;
    if (vorund::Error e = json::Write(r->value, &text)) {
      if (!e.Is(json::ErrUnsupportedValue())) abort();
    } else if (!json::Parse(text, json::ReadOptions{64}).ok()) {
      abort();
    }
  }
  Record rec;
  (void)vorund::cbor::DecodeTyped(in, &rec, nullptr, 64);
  std::string w;
  (void)vorund::cbor::EncodeTyped(rec, &w);
  return 0;
}
