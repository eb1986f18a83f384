#include "seo_analyzer/utils/text/json.h"

#include <string>
#include <utility>
#include <vector>

namespace quenlow::seo_analyzer::text {

namespace {

using Json = nlohmann::ordered_json;

// Builds the value from the parser's events, without recursion, and stops
// the parse when an array or object would open beyond the depth cap.
class CappedBuilder {
 public:
  CappedBuilder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool v) { return put(v) != nullptr; }
  bool number_integer(Json::number_integer_t v) { return put(v) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v) != nullptr; }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v) != nullptr; }
  bool string(Json::string_t& v) { return put(std::move(v)) != nullptr; }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))) != nullptr; }
  bool key(Json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places a value in the innermost open array or object (or as the root)
  // and returns where it went. Only the innermost container grows, so the
  // pointers to its ancestors on the stack stay valid.
  Json* put(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  bool open(Json container) {
    if (open_.size() >= max_depth_) {
      error_ = "JSON nested more than " + std::to_string(max_depth_) + " levels deep";
      return false;
    }
    open_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::size_t max_depth_;
  std::vector<Json*> open_;
  std::string key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  Json root;
  CappedBuilder builder(root, max_depth);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) {
    if (!builder.error().empty()) return Error(builder.error());
    return Error("invalid JSON");
  }
  return root;
}

}  // namespace quenlow::seo_analyzer::text
