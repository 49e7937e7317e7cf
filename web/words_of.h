#pragma once

// The pictures' texts as the page hands them over: a JavaScript object of
// keys ("figure.*") and the texts of its language's catalogue.

#include <emscripten/val.h>

#include <string>

#include "text/words.h"

/// The texts of the object words, as the pictures' C++ looks them up.
inline scan::Words wordsOf(const emscripten::val& words) {
  scan::Words result;
  if (words.isUndefined() || words.isNull()) {
    return result;
  }
  const emscripten::val keys =
      emscripten::val::global("Object").call<emscripten::val>("keys", words);
  const auto count = keys["length"].as<unsigned>();
  for (unsigned i = 0; i < count; ++i) {
    const auto key = keys[i].as<std::string>();
    result.set(key, words[key].as<std::string>());
  }
  return result;
}
