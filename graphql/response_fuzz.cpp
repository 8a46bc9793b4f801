// libFuzzer target: origin bodies of every kind through the answer decoders, then the caching
// headers and the client answer in both protocols. The first byte picks the Content-Type and
// whether the body is a batch.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "graphql/response_batch.h"
#include "logging/logger.h"

namespace {

class Discard final : public vorund::graphql::HTTPResponseWriter {
 public:
  vorund::platform::Header& Header() override { return h_; }
  void WriteHeader(int) override {}
  vorund::Result<size_t> Write(std::string_view data) override { return data.size(); }

 private:
  vorund::platform::Header h_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorund::graphql;
  static const bool quiet = [] {
    vorund::logging::ProcessLogger().SetLevel(vorund::logging::Level::kPanic);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  static constexpr std::string_view kTypes[] = {"application/json", "application/cbor",
                                                "text/plain", ""};
  std::string_view content_type = kTypes[data[0] & 3];
  bool batched = (data[0] & 4) != 0;
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  ResponseBatch b = ResponseBatchFromBytes(body, content_type, batched);
  vorund::platform::Header origin;
  origin.Set("Cache-Control", "max-age=60");
  b.ApplyCacheHTTPHeaders("POST", {}, 200, origin);
  b.SetCacheHTTPHeaders();
  for (size_t i = 0; i < b.Responses.size() + 1; ++i) (void)b.Get(i);
  Discard w;
  (void)b.WriteHTTPTo(vorund::transport::kJSON, {}, batched, w);
  (void)b.WriteHTTPTo(vorund::transport::kCBOR, {}, batched, w);
  return 0;
}
