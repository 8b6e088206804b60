// The one export macro of Orbel_SDK. Symbols are hidden by default; everything a
// caller may touch carries ORBEL_SDK_API (classes, free functions, and the
// interfaces whose type information must be shared across the library boundary).
#pragma once

// The SDK's headers are C++20; say so plainly rather than fail somewhere inside them.
// (MSVC reports the standard in _MSVC_LANG unless /Zc:__cplusplus is given.)
#if defined(_MSVC_LANG)
#  if _MSVC_LANG <= 201703L
#    error "Orbel_SDK needs C++20: build with /std:c++20 or later"
#  endif
#elif __cplusplus <= 201703L
#  error "Orbel_SDK needs C++20: build with -std=c++20 or later"
#endif

#if defined(_WIN32)
#  if defined(ORBEL_SDK_BUILDING)
#    define ORBEL_SDK_API __declspec(dllexport)
#  else
#    define ORBEL_SDK_API __declspec(dllimport)
#  endif
#else
#  define ORBEL_SDK_API __attribute__((visibility("default")))
#endif
