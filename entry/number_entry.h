#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

/// Value that readNumber returns for an entry that is not a number; every
/// question's range rejects it.
inline constexpr double badEntry = -10000;

/// True when the whole text is one decimal number: optional sign, digits with
/// at most one decimal point, optional exponent, and within the range of a
/// float. No white space, no inf or nan, no hexadecimal.
bool isNumber(const std::string& text);

/// The number that an entry holds, by the double conversion, or badEntry when
/// it is not a number.
double numberValue(const std::string& entry);

/// A whole number in plain decimal digits (leading zeros are decimal, no sign,
/// no exponent, no hexadecimal) from low to high; nothing otherwise. Counts
/// and seeds are entered so.
std::optional<std::uint64_t> wholeNumber(const std::string& text, std::uint64_t low,
                                         std::uint64_t high);

/// Reads the next white-space separated entry: the number it holds, badEntry
/// when it is not a number, or nothing when the input has ended.
std::optional<double> readEntry(std::istream& in);

/// Reads the next entry from the stream: the number it holds, or badEntry when
/// it is not a number or the input has ended.
double readNumber(std::istream& in = std::cin);
