// Reading gzip files held in memory. A gzip file is often served as it is
// (a sitemap.xml.gz as application/gzip, without Content-Encoding), so the
// HTTP client hands over the compressed bytes and the reader decompresses
// them itself, with a bound on the decompressed size: a small file can
// inflate to gigabytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::net {

// Whether the bytes begin like a gzip file (the magic bytes 1f 8b).
bool is_gzip(std::string_view bytes);

// The decompressed bytes of a gzip file; members that follow one another
// are joined, bytes after the last member are ignored. Fails on damaged or
// cut-off data, and as soon as the output would grow past `max_bytes`:
// nothing beyond that bound is ever inflated.
Result<std::string> gunzip(std::string_view bytes, std::size_t max_bytes);

}  // namespace quenlow::seo_analyzer::net
