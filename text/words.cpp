#include "text/words.h"

namespace scan {

void Words::set(const std::string& key, std::string text) { texts_[key] = std::move(text); }

std::string Words::text(const std::string& key, const std::string& english) const {
  const auto found = texts_.find(key);
  return found == texts_.end() ? english : found->second;
}

std::string Words::fill(const std::string& key, const std::string& english,
                        std::initializer_list<std::pair<const char*, std::string>> values) const {
  const std::string pattern = text(key, english);
  std::string filled;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    const std::size_t close = open == std::string::npos ? open : pattern.find('}', open);
    if (close == std::string::npos) {
      break;
    }
    filled.append(pattern, at, open - at);
    const std::string name = pattern.substr(open + 1, close - open - 1);
    const std::string* value = nullptr;
    for (const auto& [valueName, text] : values) {
      if (name == valueName) {
        value = &text;
      }
    }
    if (value != nullptr) {
      filled += *value;
    } else {
      filled.append(pattern, open, close - open + 1);
    }
    at = close + 1;
  }
  filled.append(pattern, at, std::string::npos);
  return filled;
}

}  // namespace scan
