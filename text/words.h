#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

// Texts in the reader's language, for pictures that one piece of code draws
// for several front ends: beam-scan writes them in English, the page in the
// language of its catalogues. Each call names its text's key and its
// English, which stays when the key was not given.
//
//   scan::Words words;                      // English
//   words.set("figure.shift", "Versatz {mm} mm");
//   words.fill("figure.shift", "shift {mm} mm", {{"mm", "2.42"}});  // "Versatz 2.42 mm"

namespace scan {

/// A set of texts by key; empty, every text keeps its English.
class Words {
 public:
  /// Gives key the text (a pattern, where {name}s are filled in).
  void set(const std::string& key, std::string text);

  /// The text of key, or english when it was not given.
  std::string text(const std::string& key, const std::string& english) const;

  /// The text of key (or english) with each {name} replaced by its value;
  /// a {name} without a value stays as it is.
  std::string fill(const std::string& key, const std::string& english,
                   std::initializer_list<std::pair<const char*, std::string>> values) const;

 private:
  std::map<std::string, std::string> texts_;
};

}  // namespace scan
