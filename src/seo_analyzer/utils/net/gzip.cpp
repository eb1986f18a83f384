#include "seo_analyzer/utils/net/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quenlow::seo_analyzer::net {

namespace {

// Inflates in steps of this size, so that the bound is checked before
// more than one step's worth of output beyond it exists.
constexpr std::size_t CHUNK = 64 * 1024;

// Owns a zlib stream set up for the gzip format only.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

std::string damaged(const z_stream& stream) {
  return std::string("the gzip data is damaged") + (stream.msg ? std::string(": ") + stream.msg : std::string());
}

}  // namespace

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

Result<std::string> gunzip(std::string_view bytes, std::size_t max_bytes) {
  Inflater inflater;
  if (!inflater.ok()) return Error("failed to set up gzip decompression");
  z_stream& stream = inflater.stream();

  std::string out;
  std::array<unsigned char, CHUNK> buffer;
  std::string_view rest = bytes;
  while (true) {
    // zlib counts input in 32-bit units; longer input is fed in parts.
    if (stream.avail_in == 0 && !rest.empty()) {
      const std::size_t take = std::min<std::size_t>(rest.size(), std::numeric_limits<uInt>::max());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
      stream.avail_in = static_cast<uInt>(take);
      rest.remove_prefix(take);
    }
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = buffer.size() - stream.avail_out;
    if (produced > max_bytes - out.size())
      return Error("the decompressed data exceeds the limit of " + std::to_string(max_bytes) + " bytes");
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);

    if (rc == Z_STREAM_END) {
      // Another member may follow; anything else after a member is ignored.
      const std::string_view left(reinterpret_cast<const char*>(stream.next_in), stream.avail_in);
      if (!is_gzip(left) && !(left.empty() && is_gzip(rest))) return out;
      if (inflateReset(&stream) != Z_OK) return Error(damaged(stream));
      continue;
    }
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && rest.empty() && produced == 0)
      return Error("the gzip data ends before its end mark");
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Error(damaged(stream));
  }
}

}  // namespace quenlow::seo_analyzer::net
