// Fuzz target for the configuration reader: any text must give a record or an error, never a
// crash, and a failed read must leave the record as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pb/config/config.pb.h"
#include "pb/config/defaults.h"
#include "pb/config/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zuv::vorund::config::proto::Config config;
  config.set_apikey("before");
  vorund::Error e = vorund::pb::config::ReadJSON(text, &config);
  if (e && config.ShortDebugString() != "apiKey: \"before\"") std::abort();
  if (!e && !vorund::pb::config::DocumentsEqual(config, config)) std::abort();
  auto defaults = vorund::pb::config::DefaultsFromJSON(text);
  (void)defaults;
  return 0;
}
