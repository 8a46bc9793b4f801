#include "platform/memo/decoded_memo.h"

#include <gtest/gtest.h>

#include <string>

namespace vorund::platform {
namespace {

// Decodes by copying the bytes; "bad" fails. Counts its calls.
struct Decoder {
  int calls = 0;
  Error operator()(std::string_view bytes, std::string* out) {
    ++calls;
    if (bytes == "bad") return Error::New("bad bytes");
    *out = "decoded " + std::string(bytes);
    return Error();
  }
};

TEST(DecodedMemo, KeepsADecodingUntilOtherBytesTakeItsSlot) {
  DecodedMemo<std::string, 1> memo;  // one slot: every key collides
  Decoder d;
  std::string own;
  auto get = [&](std::string_view key, std::string_view bytes) {
    own.clear();
    Result<std::string*> v = memo.Get(key, bytes, std::ref(d), &own);
    return v.ok() ? **v : "error: " + v.error().Message();
  };
  EXPECT_EQ(get("k", "one"), "decoded one");
  EXPECT_EQ(get("k", "one"), "decoded one");
  EXPECT_EQ(get("other key", "one"), "decoded one");  // the bytes decide, not the key
  EXPECT_EQ(d.calls, 1);

  // Other bytes under the same key are never taken for the kept ones.
  EXPECT_EQ(get("k", "two"), "decoded two");
  EXPECT_EQ(get("k", "one"), "decoded one");
  EXPECT_EQ(d.calls, 3);

  // A failed decoding gives its error, once per use; it is not kept, nor does it evict what
  // was kept.
  EXPECT_EQ(get("k", "bad"), "error: bad bytes");
  EXPECT_EQ(get("k", "bad"), "error: bad bytes");
  EXPECT_EQ(d.calls, 5);
  EXPECT_EQ(get("k", "one"), "decoded one");
  EXPECT_EQ(d.calls, 5);

  // Bytes beyond the limit are decoded into the caller's own value each time, never kept.
  const std::string big(DecodedMemo<std::string, 1>::kMaxBytes + 1, 'x');
  EXPECT_EQ(get("k", big), "decoded " + big);
  EXPECT_EQ(own, "decoded " + big);
  EXPECT_EQ(get("k", big), "decoded " + big);
  EXPECT_EQ(d.calls, 7);
  EXPECT_EQ(get("k", "one"), "decoded one");
  EXPECT_EQ(d.calls, 7);
  EXPECT_EQ(get("k", big.substr(1)), "decoded " + big.substr(1));
  EXPECT_EQ(own, "");  // kept, not decoded into the caller's value
}

}  // namespace
}  // namespace vorund::platform
