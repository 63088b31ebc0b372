#pragma once

// PGTESZT_ADDRESS_SANITIZER is defined in a build with AddressSanitizer: gcc says so with
// __SANITIZE_ADDRESS__, clang through __has_feature. Tests leave out what its shadow memory
// makes impractical (a search of the whole address space, a core image).
#if defined(__SANITIZE_ADDRESS__)
#define PGTESZT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PGTESZT_ADDRESS_SANITIZER 1
#endif
#endif
