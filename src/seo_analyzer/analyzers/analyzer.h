// The interface of the rule-based page analyzers. Each analyzer is built
// fresh for one page, answers one question about the parsed document and
// reports its findings in the order it made them.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"
#include "seo_analyzer/warning_output.h"

namespace quenlow::seo_analyzer {

class Analyzer {
 public:
  virtual ~Analyzer();
  // Mutable so that an analyzer may keep what it gathered during the run.
  virtual Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) = 0;

  // The same run in two steps, for a page that lets its document go before
  // it waits for the keyword model: begin reads the document, finish gives
  // what analyze would have given. An analyzer that waits for the model
  // sends its request in begin and waits in finish; the others do all their
  // work in begin.
  virtual void begin(const html::Document& document, const url::Url& url) { begun_ = analyze(document, url); }
  virtual Result<std::vector<WarningOutput>> finish() {
    if (!begun_) return std::vector<WarningOutput>{};
    Result<std::vector<WarningOutput>> findings = std::move(*begun_);
    begun_.reset();
    return findings;
  }

 private:
  std::optional<Result<std::vector<WarningOutput>>> begun_;
};

// Appends copies of the findings `from` to `to`.
inline void append_findings(std::vector<WarningOutput>& to, const std::vector<WarningOutput>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace quenlow::seo_analyzer
