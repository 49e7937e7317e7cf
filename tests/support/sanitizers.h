#pragma once

// Whether this test binary runs under AddressSanitizer, which keeps freed
// memory in quarantine and reserves address space of its own, so that
// neither peak memory nor an address-space limit measures the program.

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool memoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool memoryIsMeasurable = false;
#else
inline constexpr bool memoryIsMeasurable = true;
#endif
#else
inline constexpr bool memoryIsMeasurable = true;
#endif
