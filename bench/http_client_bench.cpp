// Throughput of the HTTP client against a minimal keep-alive server on
// 127.0.0.1, and of the body decoder. Prints figures only.
//
//   cmake --build build --target http_client_bench && build/bench/http_client_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "seo_analyzer/utils/net/charset.h"
#include "seo_analyzer/utils/net/http_client.h"

namespace {

using namespace quenlow::seo_analyzer;

// Answers every request on a connection with the same 20 KB page, one
// thread per connection, until the process ends.
class PageServer {
 public:
  // Builds the one fixed response: the body is padded past 20000 bytes and given a matching
  // Content-Length, so the client can keep the connection open. It then binds to loopback with
  // sin_port left 0, so the kernel picks a free port, which getsockname reads back.
  PageServer() {
    std::string page = "<html><body>";
    while (page.size() < 20000) page += "<p>Some paragraph text for the benchmark page.</p>";
    page += "</body></html>";
    response_ = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(page.size()) + "\r\n\r\n" + page;
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, SOMAXCONN);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The detached accept thread captures this, so the server must live until the process ends,
    // which server() ensures.
    std::thread([this] { accept_loop(); }).detach();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page"; }

 private:
  void accept_loop() {
    while (true) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      // A failed accept is simply retried.
      if (fd < 0) continue;
      // TCP_NODELAY sends each response at once instead of holding back small segments, so request
      // round trips are not delayed.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread([this, fd] { serve(fd); }).detach();
    }
  }

  // Requests are recognised only by the blank line ending their headers; request bodies are not
  // read.
  void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (true) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      // read returning 0 (the client closed) or an error ends this connection.
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      size_t end;
      // Answers every complete request already buffered, e.g. two pipelined requests arriving in
      // one read get two responses, in order.
      while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
        buffer.erase(0, end + 4);
        size_t off = 0;
        // write may send only part of the response, so it loops from off until all bytes are out;
        // a failed write closes the connection.
        while (off < response_.size()) {
          ssize_t w = ::write(fd, response_.data() + off, response_.size() - off);
          if (w <= 0) {
            ::close(fd);
            return;
          }
          off += static_cast<size_t>(w);
        }
      }
    }
    ::close(fd);
  }

  std::string response_;
  int listen_fd_ = -1;
  int port_ = 0;
};

PageServer& server() {
  // Created on first use and never deleted, because the detached threads keep using it; the
  // function-local static makes the first call thread-safe when several benchmark threads start
  // together.
  static PageServer* s = new PageServer();
  return *s;
}

net::HttpClient& client() {
  // One client is shared by all benchmark threads; value() is taken without checking the result of
  // create().
  static net::HttpClient* c = new net::HttpClient(std::move(net::HttpClient::create()).value());
  return *c;
}

void BM_GetPage(benchmark::State& state) {
  const std::string url = server().url();
  for (auto _ : state) {
    auto response = client().get(url);
    if (!response) state.SkipWithError(response.error().text().c_str());
    benchmark::DoNotOptimize(std::move(*response).page_document());  // as the crawl reads a page
  }
  // Items are pages fetched. ThreadRange(1, 8) runs 1, 2, 4 and 8 threads against the one server
  // and client, and UseRealTime reports wall-clock rates.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPage)->ThreadRange(1, 8)->UseRealTime();

void BM_DecodeWindows1252(benchmark::State& state) {
  std::string bytes;
  while (bytes.size() < (1 << 20)) bytes += "caf\xE9 cr\xE8me br\xFBl\xE9\x65 \x80 ";
  // Each decoder benchmark repeats a short sample into a buffer of at least 1 MiB and counts the
  // whole buffer as processed bytes on every iteration.
  for (auto _ : state) benchmark::DoNotOptimize(net::decode(bytes, "iso-8859-1"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeWindows1252);

void BM_DecodeShiftJis(benchmark::State& state) {
  std::string bytes;
  while (bytes.size() < (1 << 20)) bytes += "\x82\xA0\x82\xA2\x82\xA4 abc ";
  for (auto _ : state) benchmark::DoNotOptimize(net::decode(bytes, "shift_jis"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeShiftJis);

void BM_DecodeUtf8(benchmark::State& state) {
  std::string bytes;
  while (bytes.size() < (1 << 20)) bytes += "caf\xC3\xA9 \xE3\x81\x82 plain ascii text ";
  for (auto _ : state) benchmark::DoNotOptimize(net::decode(bytes, "utf-8"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeUtf8);

// A page as the crawl decodes it: its header names UTF-8, so no <meta>
// declaration is looked for.
void BM_DecodeHtmlUtf8WithHeaderCharset(benchmark::State& state) {
  std::string bytes = "<meta charset=\"windows-1252\">";
  while (bytes.size() < (1 << 20)) bytes += "caf\xC3\xA9 \xE3\x81\x82 plain ascii text ";
  for (auto _ : state) benchmark::DoNotOptimize(net::decode_html(bytes, "utf-8"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeHtmlUtf8WithHeaderCharset);

// A page whose header names no charset: the first 1024 bytes are scanned
// for a <meta> declaration, past a kilobyte of head markup.
void BM_DecodeHtmlDeclaredInMarkup(benchmark::State& state) {
  std::string bytes = "<!DOCTYPE html><html><head><!-- site header -->";
  while (bytes.size() < 900) bytes += "<link rel=\"stylesheet\" href=\"/static/site.css\" type=\"text/css\">";
  bytes += "<meta charset=\"windows-1252\">";
  while (bytes.size() < (1 << 20)) bytes += "caf\xE9 cr\xE8me br\xFBl\xE9\x65 \x80 ";
  // nullopt stands for a response header that names no charset.
  for (auto _ : state) benchmark::DoNotOptimize(net::decode_html(bytes, std::nullopt));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeHtmlDeclaredInMarkup);

}  // namespace

BENCHMARK_MAIN();
