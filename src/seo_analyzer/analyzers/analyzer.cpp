/*
 * Defines the Analyzer destructor outside the class.
 */
#include "seo_analyzer/analyzers/analyzer.h"

namespace quenlow::seo_analyzer {

Analyzer::~Analyzer() = default;

}  // namespace quenlow::seo_analyzer
