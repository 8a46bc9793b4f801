// libFuzzer target: PEM decoding and proxy-list parsing of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vorundtls/cert_pool.h"
#include "vorundtls/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)vorund::vorundtls::Decode(in);
  vorund::vorundtls::ProxyConfig config;
  // The first half of the input acts as the HTTP proxy setting while the whole input is the
  // NO_PROXY list, so constructing the selector runs both parsers on one input.
  config.http_proxy = std::string(in.substr(0, in.size() / 2));
  config.no_proxy = std::string(in);
  vorund::vorundtls::ProxySelector selector(config);
  (void)selector.ProxyFor("http", in.substr(0, 16), "80");
  return 0;
}
