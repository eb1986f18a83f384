/*
 * Maps a web-vitals rating to its report text; any value outside the three enumerators falls back
 * to "Good".
 */
#include "seo_analyzer/page/web_vitals.h"

namespace quenlow::seo_analyzer {

std::string_view metric_rating_name(MetricRating rating) {
  switch (rating) {
    case MetricRating::Good:
      return "Good";
    case MetricRating::NeedsImprovement:
      return "NeedsImprovement";
    case MetricRating::Poor:
      return "Poor";
  }
  return "Good";
}

}  // namespace quenlow::seo_analyzer
