#pragma once

#include <string>

// The minus sign that people read: pictures' labels and the page's sentences
// print U+2212, which is as wide as a digit and never breaks a line, where
// files and the console keep the ASCII hyphen-minus that programs read back.

/// The true minus sign, U+2212, in UTF-8.
inline constexpr const char* trueMinus = "\u2212";

/// A number's text as printed (printf or {fmt}, with an ASCII '-') with its
/// sign written as the true minus sign; a value that the text rounds to zero
/// ("-0", "-0.000") loses its sign.
std::string withTrueMinus(const std::string& digits);
