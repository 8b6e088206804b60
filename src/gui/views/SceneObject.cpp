// Flattening of the scene into staged vertex arrays and draw commands.
#include "views/SceneObject.h"

#include <cmath>

#include "app/SpareCapacity.h"

namespace orbel::studio::gui {
namespace {

// Staging order: filled shapes first, then lines, then points.
enum class Pass { Fills, Lines, Points };

// A primitive matching no pass is never staged.
bool InPass(int primitive, Pass pass) {
    switch (pass) {
        case Pass::Fills:
            return primitive == kPrimitiveTriangles || primitive == kPrimitiveTriangleFan;
        case Pass::Lines:
            return primitive == kPrimitiveLines || primitive == kPrimitiveLineStrip;
        case Pass::Points:
            return primitive == kPrimitivePoints;
    }
    return false;
}

// Appends one object's vertices and its draw command; first is a vertex index, the float count
// divided by 3, since each position takes three floats.
void Stage(const SceneObject& object, StagedScene& staged) {
    const std::size_t count = object.positions.size();
    DrawCommand command;
    command.first = static_cast<int>(staged.positions.size() / 3);
    command.count = static_cast<int>(count);
    command.primitive = object.primitive;
    command.point_size = object.point_size;
    command.color_mode = object.color_mode;
    command.color = object.color;
    command.scalar_min = object.scalar_min;
    command.scalar_max = object.scalar_max;
    command.depth_write = object.depth_write;

    // Reading the Vec3s as a flat float array relies on the packing checked by the static_assert
    // below.
    const auto* positions = reinterpret_cast<const float*>(object.positions.data());
    staged.positions.insert(staged.positions.end(), positions, positions + 3 * count);
    // A scalar or colour array of the wrong length becomes zeros or white, so the three staged
    // arrays keep the same vertex count and one first/count pair indexes them all.
    if (object.scalars.size() == count) {
        staged.scalars.insert(staged.scalars.end(), object.scalars.begin(), object.scalars.end());
    } else {
        staged.scalars.insert(staged.scalars.end(), count, 0.0f);
    }
    if (object.colors.size() == count) {
        const auto* colors = reinterpret_cast<const float*>(object.colors.data());
        staged.colors.insert(staged.colors.end(), colors, colors + 3 * count);
    } else {
        staged.colors.insert(staged.colors.end(), 3 * count, 1.0f);
    }
    staged.commands.push_back(command);
}

}  // namespace

static_assert(sizeof(Vec3) == 3 * sizeof(float), "positions are staged as packed floats");

// Rebuilds everything from scratch: passes run in order, objects within a pass in the scene's
// iteration order, and empty objects are skipped so no command draws zero vertices.
void StageScene(const Scene& scene, StagedScene& staged) {
    staged.positions.clear();
    staged.scalars.clear();
    staged.colors.clear();
    staged.commands.clear();
    for (const Pass pass : {Pass::Fills, Pass::Lines, Pass::Points}) {
        for (const auto& [name, object] : scene) {
            if (InPass(object.primitive, pass) && !object.positions.empty()) {
                Stage(object, staged);
            }
        }
    }
    // Releasing spare capacity lets a scene that shrank give back memory held for a larger one.
    ReleaseSpareCapacity(staged.positions);
    ReleaseSpareCapacity(staged.scalars);
    ReleaseSpareCapacity(staged.colors);
}

// Returns segments + 1 points, the last equal to the first, so a line strip closes. axis 0 draws
// in the YZ plane, 1 in XZ, anything else in XY; radius 1 with 4 segments in XY gives about
// (1,0,0), (0,1,0), (-1,0,0), (0,-1,0), (1,0,0).
std::vector<Vec3> CirclePoints(Vec3 centre, float radius, int segments, int axis) {
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(segments) + 1);
    constexpr float kTwoPi = 6.28318530718f;
    for (int i = 0; i <= segments; ++i) {
        const float a = static_cast<float>(i) * kTwoPi / static_cast<float>(segments);
        const float c = std::cos(a) * radius;
        const float s = std::sin(a) * radius;
        switch (axis) {
            case 0:
                points.push_back(centre + Vec3{0.0f, c, s});
                break;
            case 1:
                points.push_back(centre + Vec3{c, 0.0f, s});
                break;
            default:
                points.push_back(centre + Vec3{c, s, 0.0f});
                break;
        }
    }
    return points;
}

}  // namespace orbel::studio::gui
