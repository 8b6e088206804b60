// What counts as a coloured point once the colorizer has run. It leaves black every point
// that it cannot place in the picture; a point on a pure black pixel is stored alike and
// counted so. Live colouring and offline colouring both judge an alignment by this count.
//
// Stateless; the caller owns the cloud and its thread (a point cloud has no lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include <orbel/sdk/IPointCloud.h>

namespace orbel::studio {

inline bool ColouredPoint(uint8_t r, uint8_t g, uint8_t b) { return (r | g | b) != 0; }

inline std::size_t ColouredPoints(orbel::sdk::IPointCloud& cloud) {
    std::size_t coloured = 0;
    for (const orbel::sdk::RGB& c : cloud.GetColors()) coloured += ColouredPoint(c.r, c.g, c.b);
    return coloured;
}

}  // namespace orbel::studio
