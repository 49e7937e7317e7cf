#pragma once

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vector/3D_vector.h"

// Comparisons and text splitting that many tests share.

/// True when two doubles have the same bits (so -0 differs from +0).
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// True when two vectors have the same bits, component by component.
inline bool sameBits(const Vector3d& a, const Vector3d& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

/// The pieces of text between separators; a separator at the very end ends
/// the last piece and starts none (lines of a file).
inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  std::istringstream stream(text);
  while (std::getline(stream, piece, separator)) {
    pieces.push_back(piece);
  }
  return pieces;
}

/// The fields of a CSV row: like split, but a separator at the very end
/// leaves an empty last field.
inline std::vector<std::string> splitFields(const std::string& row, char separator = ',') {
  std::vector<std::string> fields = split(row, separator);
  if (!row.empty() && row.back() == separator) {
    fields.emplace_back();
  }
  return fields;
}
