#include "text/counts.h"

std::string countOf(std::int64_t count, const std::string& singular, const std::string& plural) {
  return std::to_string(count) + " " +
         (count == 1       ? singular
          : plural.empty() ? singular + "s"
                           : plural);
}
