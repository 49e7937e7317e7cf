#pragma once

#include <cstdint>
#include <string>

/// "1 shot", "2 shots": a count and its noun, singular or plural.
std::string countOf(std::int64_t count, const std::string& singular,
                    const std::string& plural = {});
