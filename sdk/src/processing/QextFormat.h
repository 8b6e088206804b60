// The QEXT alignment file's byte layout, decoded from bytes (ReadFromQext and the
// fuzz target call it): eighteen little-endian IEEE 754 floats, 72 bytes, in the
// field order of AlignmentInformation; bytes after 72 are ignored. Whatever the
// bytes, the result is either a usable alignment (every value finite, both focal
// lengths within kMinFocalLength_px..kMaxFocalLength_px) or a std::runtime_error that
// names the file; nothing is read beyond the span.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <orbel/processing/AlignmentInformation.h>

namespace orbel::processing {

// The focal lengths, in pixels, that can describe a camera. Below one pixel per radian a
// single pixel spans more than 57 degrees, so the lidar's whole field falls on a pixel or
// two (a focal length given as a fraction of the image's width reads so). Above a million,
// even a picture 20,000 pixels wide spans about a degree, under two of the lidar's point
// spacings: nothing could be coloured from it.
inline constexpr float kMinFocalLength_px = 1.0f;
inline constexpr float kMaxFocalLength_px = 1.0e6f;

AlignmentInformation ParseQext(std::span<const uint8_t> bytes, const std::string& fileName);

}  // namespace orbel::processing
