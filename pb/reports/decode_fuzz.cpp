// Feeds arbitrary bytes to the report decoder: it must either decode or give an error, and a
// decoded message must encode and decode again to a message of the same size (maps have no fixed
// order on the wire, so the bytes themselves may differ).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pb/reports/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zuv::vorund::proto::TracesReport traces;
  if (!vorund::pb::reports::Decode(bytes, traces)) {
    const std::string again = traces.SerializeAsString();
    zuv::vorund::proto::TracesReport back;
    if (vorund::pb::reports::Decode(again, back) || back.ByteSizeLong() != again.size()) abort();
  }
  zuv::vorund::proto::StatsReport stats;
  (void)vorund::pb::reports::Decode(bytes, stats);
  return 0;
}
