// One line of JSON, strictly: see strict_json.h.
#include "tools/record/strict_json.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace vardel_record {

namespace {

using Json = nlohmann::json;

// Deeper nesting than a recording needs (a variant in an array in a variant
// ...) is refused before it is built.
constexpr std::size_t kMaxDepth = 64;

// Builds the document as nlohmann's own parser does, but reads each
// floating-point number from its text with from_chars (correctly rounded in
// every locale and C library) and refuses a key given twice.
class StrictSax {
 public:
  explicit StrictSax(Json* root) : dom_(*root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& token) {
    // The lexer hands the token over with the locale's decimal point in
    // place of JSON's '.': every other character of a number is a digit,
    // a sign or an exponent's e.
    std::string text = token;
    for (char& c : text)
      if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
    double exact = v;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), exact);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
      return Stop("the number " + text + " is out of range");
    return dom_.number_float(exact, text);
  }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return Deeper() && dom_.start_object(n);
  }
  bool key(std::string& k) {
    std::vector<std::string>& seen = keys_.back();
    if (std::find(seen.begin(), seen.end(), k) != seen.end())
      return Stop("the key \"" + k + "\" is given twice");
    seen.push_back(k);
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Deeper() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    std::string text = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 5: ..."
    const std::size_t close = text.find("] ");
    if (text.rfind("[json.exception", 0) == 0 && close != std::string::npos)
      text = text.substr(close + 2);
    return Stop("not JSON: " + text);
  }

  const std::string& Error() const { return error_; }

 private:
  bool Deeper() { return ++depth_ <= kMaxDepth || Stop("nested too deeply"); }
  bool Stop(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::vector<std::string>> keys_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

nlohmann::json ParseStrictJson(std::string_view line, std::string* error) {
  Json j;
  StrictSax sax(&j);
  if (!Json::sax_parse(line.begin(), line.end(), &sax) || !sax.Error().empty()) {
    *error = sax.Error().empty() ? "not JSON" : sax.Error();
    return Json();
  }
  error->clear();
  return j;
}

}  // namespace vardel_record
