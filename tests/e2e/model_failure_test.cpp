// A keyword model that cannot be built fails the run instead of quietly
// dropping every page's keywords.
#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/run_binary.h"

using quenlow::testing::LoopbackServer;
using quenlow::testing::run_quenlow;
using quenlow::testing::TempDir;

TEST(ModelFailureE2e, ForcedGpuWithoutCudaEndsWithStatusOne) {
  LoopbackServer srv;
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Tea</title></head><body><p>Green tea and black tea from the harbour "
                    "shop.</p></body></html>",
                    "text/html; charset=utf-8");
  });
  srv.start();
  TempDir dir;
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl", "--output-file",
                        dir.file("out.jsonl"), "--device", "gpu", "--disable-external-links"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Error: \"Failed to create KeywordExtractionModel: "), std::string::npos) << r.err;
}
