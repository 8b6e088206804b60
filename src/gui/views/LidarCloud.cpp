// The lidar frame as a scene object, and the scalar channels of a frame.
#include "views/LidarCloud.h"

#include <algorithm>
#include <cmath>

#include "app/SpareCapacity.h"

namespace orbel::studio::gui {
namespace {

// π / 180, to turn the config's degrees into the radians taken by std::cos and std::sin.
constexpr float kDegreesToRadians = 0.017453292519943295f;

// component 0, 1 or 2 picks x, y or z of each packed triple; count is xyz.size() / 3, so trailing
// floats that make no full triple are ignored.
void FillCoordinateCache(const FrameData& frame, std::size_t component, std::vector<float>& cache) {
    const std::size_t count = frame.xyz.size() / 3;
    cache.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        cache[i] = frame.xyz[3 * i + component];
    }
}

// Rows of Rz(yaw) Ry(pitch) Rx(roll).
struct Rotation {
    // m[row][column]; Apply multiplies row by row.
    float m[3][3];
};

// R = Rz(yaw)·Ry(pitch)·Rx(roll), so a point is rolled about x first, then pitched about y, then
// yawed about z. With yaw 90 and the others 0, row 0 is {0, -1, 0} and row 1 is {1, 0, 0}, so (1,
// 0, 0) maps to (0, 1, 0).
Rotation MakeRotation(const CloudTransform& t) {
    const float cr = std::cos(t.rollDegrees * kDegreesToRadians);
    const float sr = std::sin(t.rollDegrees * kDegreesToRadians);
    const float cp = std::cos(t.pitchDegrees * kDegreesToRadians);
    const float sp = std::sin(t.pitchDegrees * kDegreesToRadians);
    const float cy = std::cos(t.yawDegrees * kDegreesToRadians);
    const float sy = std::sin(t.yawDegrees * kDegreesToRadians);
    return Rotation{{{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
                     {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
                     {-sp, cp * sr, cp * cr}}};
}

// Rotates p first and adds the offset afterwards: offset + R·p.
Vec3 Apply(const Rotation& r, Vec3 offset, Vec3 p) {
    return {offset.x + r.m[0][0] * p.x + r.m[0][1] * p.y + r.m[0][2] * p.z,
            offset.y + r.m[1][0] * p.x + r.m[1][1] * p.y + r.m[1][2] * p.z,
            offset.z + r.m[2][0] * p.x + r.m[2][1] * p.y + r.m[2][2] * p.z};
}

}  // namespace

const std::vector<float>* GetScalarChannel(FrameData& frame, ScalarType type) {
    switch (type) {
        case ScalarType::XAxis:
        case ScalarType::YAxis:
        case ScalarType::ZAxis: {
            // The enum value serves as the index within each xyz triple.
            const auto component = static_cast<std::size_t>(type);
            std::vector<float>& cache =
                type == ScalarType::XAxis ? frame.xCache : (type == ScalarType::YAxis ? frame.yCache : frame.zCache);
            // The cache is rebuilt only when its size differs from the point count, so later calls
            // on the same frame reuse it.
            if (cache.size() != frame.xyz.size() / 3) {
                FillCoordinateCache(frame, component, cache);
            }
            return &cache;
        }
        // Signal and ambient are returned without a size check; callers compare their length with
        // the point count.
        case ScalarType::Signal:
            return &frame.signal;
        case ScalarType::Ambient:
            return &frame.ambient;
        // Any other type has no channel and gives nullptr.
        default:
            return nullptr;
    }
}

// Reads each atomic config field once into a plain struct, so one frame uses one consistent set of
// values.
CloudTransform ReadCloudTransform(const ViewerConfig& config) {
    CloudTransform t;
    t.offsetMetres = {config.cloud_offset_x_meters.load(), config.cloud_offset_y_meters.load(),
                      config.cloud_offset_z_meters.load()};
    t.rollDegrees = config.cloud_roll_degrees.load();
    t.pitchDegrees = config.cloud_pitch_degrees.load();
    t.yawDegrees = config.cloud_yaw_degrees.load();
    return t;
}

// Builds the rotation on every call; BuildLidarObject builds it once per frame instead.
Vec3 TransformPoint(const CloudTransform& transform, Vec3 pointMetres) {
    return Apply(MakeRotation(transform), transform.offsetMetres, pointMetres);
}

void BuildLidarObject(FrameData& frame, const ViewerConfig& config, SceneObject& object,
                      std::vector<float>& pickPositions) {
    const std::size_t count = frame.xyz.size() / 3;
    const ColormapType map = config.view3d_colormap;
    const ScalarType scalarType = config.view3d_scalar_type.load();

    // A fresh object, so nothing from the previous frame (its per-point colours, say) survives.
    object = SceneObject{};
    object.primitive = kPrimitivePoints;
    object.color_mode = static_cast<int>(map);
    object.color = {config.point_color_r, config.point_color_g, config.point_color_b, config.point_color_a};
    object.scalar_min = config.view3d_min_scalar_value.load();
    object.scalar_max = config.view3d_max_scalar_value.load();
    object.point_size = static_cast<float>(std::clamp(config.point_size.load(), kMinPointSize, kMaxPointSize));
    object.depth_write = true;

    // Per-point colours only under the embedded colour map and with one byte triple per point;
    // otherwise colors stays empty and staging gives each point white.
    if (map == COLORMAP_EMBEDDED && !frame.rgb.empty() && frame.rgb.size() == frame.xyz.size()) {
        object.colors.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            object.colors[i] = {frame.rgb[3 * i] / 255.0f, frame.rgb[3 * i + 1] / 255.0f,
                                frame.rgb[3 * i + 2] / 255.0f};
        }
    }

    const std::vector<float>* channel = nullptr;
    // Only signal and ambient come from a channel, and one whose length does not match the point
    // count falls back to a coordinate.
    if (scalarType == ScalarType::Signal || scalarType == ScalarType::Ambient) {
        channel = GetScalarChannel(frame, scalarType);
        if (channel != nullptr && (channel->empty() || channel->size() != count)) {
            channel = nullptr;
        }
    }
    // Any type other than X and Y, including signal or ambient after that fallback, uses z.
    const std::size_t coordinate =
        scalarType == ScalarType::XAxis ? 0 : (scalarType == ScalarType::YAxis ? 1 : 2);

    // Frames come in metres or in millimetres: a raw 1500 in millimetres becomes 1.5 m.
    const float toMetres = frame.inMetres ? 1.0f : 0.001f;
    const CloudTransform transform = ReadCloudTransform(config);
    const Rotation rotation = MakeRotation(transform);
    object.positions.resize(count);
    object.scalars.resize(count);
    pickPositions.resize(3 * count);
    // Releasing spare capacity after the resize lets a small frame free the memory a larger one
    // held.
    ReleaseSpareCapacity(pickPositions);
    const float* xyz = frame.xyz.data();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 raw{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        const Vec3 metres = Apply(rotation, transform.offsetMetres, raw * toMetres);
        // The scene gets millimetres, picking gets metres: with no offset or rotation, raw 1500 mm
        // gives a pick value of 1.5 and a position of 1500.
        object.positions[i] = metres * 1000.0f;
        pickPositions[3 * i] = metres.x;
        pickPositions[3 * i + 1] = metres.y;
        pickPositions[3 * i + 2] = metres.z;
        // Scalars come from the raw coordinate, before units, rotation or offset are applied.
        object.scalars[i] = channel != nullptr ? (*channel)[i] : xyz[3 * i + coordinate];
    }
}

}  // namespace orbel::studio::gui
