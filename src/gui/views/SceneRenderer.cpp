// Off-screen rendering of the 3D view's scene through one program and three buffers.
#include "views/SceneRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/Logging.h"
#include "views/SceneShaders.h"

namespace orbel::studio::gui {
namespace {

// Severity number passed to Log for shader and framebuffer errors.
constexpr int kErrorLevel = 4;
// Twenty range circles 5000 mm apart, radii 5 m to 100 m, each of 64 segments.
constexpr int kCircleCount = 20;
constexpr float kCircleStep = 5000.0f;  // mm
constexpr int kCircleSegments = 64;

// Named by radius in millimetres: index 0 gives "circle_r5000", index 19 gives "circle_r100000";
// adding and removing both use this, so the names agree.
std::string CircleName(int index) { return "circle_r" + std::to_string((index + 1) * static_cast<int>(kCircleStep)); }

// Written with ! so a NaN fails the test and gets the minimum; larger sizes are capped at the
// maximum.
float ClampPointSize(float size) {
    if (!(size >= SceneRenderer::kMinPointSize)) {
        return SceneRenderer::kMinPointSize;
    }
    return std::min(size, SceneRenderer::kMaxPointSize);
}

}  // namespace

// The shader is returned even when compilation fails; the error is only logged, and the link of
// the program then fails and is logged as well.
unsigned SceneRenderer::CompileShader(unsigned type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        Log(std::string("Shader compile error: ") + log, kErrorLevel);
    }
    return shader;
}

// Idempotent; Render calls it every time, so the first render after construction or ReleaseGl
// creates the GL objects.
void SceneRenderer::InitGL() {
    if (initialised_) {
        return;
    }
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, SceneVertexShaderSource());
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, SceneFragmentShaderSource());
    program_ = glCreateProgram();
    glAttachShader(program_, vertex);
    glAttachShader(program_, fragment);
    glLinkProgram(program_);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = {};
        glGetProgramInfoLog(program_, sizeof log, nullptr, log);
        Log(std::string("Shader link error: ") + log, kErrorLevel);
    }
    // Once linked, the program keeps what it needs, so the shader objects can go.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    // A uniform the program lacks gets location -1, and GL ignores uniform calls made with -1.
    uniformMvp_ = glGetUniformLocation(program_, "uMVP");
    uniformColorMode_ = glGetUniformLocation(program_, "uColorMode");
    uniformColor_ = glGetUniformLocation(program_, "uColor");
    uniformScalarMin_ = glGetUniformLocation(program_, "uScalarMin");
    uniformScalarMax_ = glGetUniformLocation(program_, "uScalarMax");

    // The vertex array records three attributes: location 0 positions (3 floats), 1 scalars (1), 2
    // colours (3), the same order as the arrays in Upload. The buffers start empty.
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(3, buffers_);
    glBindVertexArray(vertexArray_);
    const GLint components[3] = {3, 1, 3};
    for (GLuint location = 0; location < 3; ++location) {
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[location]);
        glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, components[location], GL_FLOAT, GL_FALSE,
                              static_cast<GLsizei>(components[location] * sizeof(float)), nullptr);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Zero makes the next Upload restage whenever sceneVersion_ has moved past zero.
    uploadedVersion_ = 0;
    initialised_ = true;
}

// After this the next Render runs InitGL again, and with uploadedVersion_ at 0 it restages and
// uploads the scene anew.
void SceneRenderer::ReleaseGl() {
    DeleteFramebuffer();
    if (vertexArray_ != 0) {
        glDeleteVertexArrays(1, &vertexArray_);
        vertexArray_ = 0;
    }
    // The three buffers are generated and deleted together, so the first one stands for all of
    // them.
    if (buffers_[0] != 0) {
        glDeleteBuffers(3, buffers_);
        buffers_[0] = buffers_[1] = buffers_[2] = 0;
    }
    if (program_ != 0) {
        glDeleteProgram(program_);
        program_ = 0;
    }
    initialised_ = false;
    uploadedVersion_ = 0;
}

void SceneRenderer::DeleteFramebuffer() {
    if (framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
    if (colorTexture_ != 0) {
        glDeleteTextures(1, &colorTexture_);
        colorTexture_ = 0;
    }
    if (depthStencil_ != 0) {
        glDeleteRenderbuffers(1, &depthStencil_);
        depthStencil_ = 0;
    }
    // Zero sizes make the next EnsureFramebuffer rebuild.
    fbWidth_ = 0.0f;
    fbHeight_ = 0.0f;
}

// The framebuffer is rebuilt only when the requested size changes; sizes are compared as floats,
// so a fractional change rebuilds it even when the truncated pixel size stays the same.
void SceneRenderer::EnsureFramebuffer(float width, float height) {
    if (framebuffer_ != 0 && width == fbWidth_ && height == fbHeight_) {
        return;
    }
    DeleteFramebuffer();
    fbWidth_ = width;
    fbHeight_ = height;
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenTextures(1, &colorTexture_);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    // An RGBA colour texture with no initial data, filtered linearly for scaled display.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    glGenRenderbuffers(1, &depthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // One renderbuffer supplies both depth and stencil.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    // An incomplete framebuffer is only logged; rendering goes ahead.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        Log("FBO incomplete!", kErrorLevel);
    }
}

// The version check and staging happen under the lock because objects may be added from other
// threads; the GL upload follows after unlocking, working only on staged_.
void SceneRenderer::Upload() {
    {
        std::lock_guard lock(sceneMutex_);
        if (uploadedVersion_ == sceneVersion_) {
            return;
        }
        StageScene(scene_, staged_);
        uploadedVersion_ = sceneVersion_;
    }
    const std::vector<float>* arrays[3] = {&staged_.positions, &staged_.scalars, &staged_.colors};
    for (int i = 0; i < 3; ++i) {
        const auto bytes = static_cast<GLsizeiptr>(arrays[i]->size() * sizeof(float));
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[i]);
        glBufferData(GL_ARRAY_BUFFER, bytes, arrays[i]->data(), GL_DYNAMIC_DRAW);
        // uploadedBytes_ and uploadCount_ add up over the renderer's life; they are never reset.
        uploadedBytes_ += static_cast<uint64_t>(bytes);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ++uploadCount_;
}

// Reports capacity rather than size, the memory staging keeps between uploads.
std::size_t SceneRenderer::StagedCapacityBytes() const {
    return (staged_.positions.capacity() + staged_.scalars.capacity() + staged_.colors.capacity()) * sizeof(float) +
           staged_.commands.capacity() * sizeof(DrawCommand);
}

void SceneRenderer::Render(float width, float height, const Mat4& mvp, Vec3 background) {
    // Written with ! so NaN sizes are rejected too.
    if (!(width >= 1.0f) || !(height >= 1.0f)) {
        return;
    }
    InitGL();
    GLint previousFramebuffer = 0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    // The caller's framebuffer, viewport, depth test and blending are saved here and restored at
    // the end, so the surrounding GUI drawing is unaffected.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, previousViewport);
    const GLboolean depthTestWasOn = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);

    EnsureFramebuffer(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Colour blends by source alpha; alpha accumulates towards 1, so the exported PNG
    // stays opaque wherever the cleared background was.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    // Alpha 1 in the clear is what the blend function above relies on to keep the background
    // opaque.
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glBindVertexArray(vertexArray_);
    // Buffers stay bound to their attributes in the vertex array, so replacing their data with
    // glBufferData needs no new attribute pointers.
    Upload();
    glUseProgram(program_);
    glUniformMatrix4fv(uniformMvp_, 1, GL_FALSE, mvp.Data());
    for (const DrawCommand& command : staged_.commands) {
        // Each command sets its own depth writes; objects with depth_write false are still
        // depth-tested.
        glDepthMask(command.depth_write ? GL_TRUE : GL_FALSE);
        glUniform1i(uniformColorMode_, command.color_mode);
        glUniform4fv(uniformColor_, 1, command.color.data());
        glUniform1f(uniformScalarMin_, command.scalar_min);
        glUniform1f(uniformScalarMax_, command.scalar_max);
        if (command.primitive == kPrimitivePoints) {
            glPointSize(ClampPointSize(command.point_size));
        }
        // The primitive value is passed straight through as the GL draw mode.
        if (command.primitive != kPrimitivePoints || command.count <= kMaxPointsPerDraw) {
            glDrawArrays(static_cast<GLenum>(command.primitive), command.first, command.count);
            continue;
        }
        // A software renderer (Mesa's llvmpipe) keeps what it binned for a draw until it
        // reuses that scene, and a very large cloud drawn at once fills many: hundreds of
        // megabytes stay behind once smaller frames are shown. In parts, each finished before
        // the next, one scene serves them all and is emptied each time it is reused.
        for (int done = 0; done < command.count; done += kMaxPointsPerDraw) {
            glDrawArrays(GL_POINTS, command.first + done, std::min(kMaxPointsPerDraw, command.count - done));
            glFinish();
        }
    }
    // Depth writes are switched back on so later drawing by the caller is not left with them off.
    glDepthMask(GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);

    if (!depthTestWasOn) {
        glDisable(GL_DEPTH_TEST);
    }
    if (!blendWasOn) {
        glDisable(GL_BLEND);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
}

// Replaces any object of the same name, and every add moves the version on, so the next Upload
// restages.
void SceneRenderer::AddObject(const std::string& name, SceneObject object) {
    std::lock_guard lock(sceneMutex_);
    scene_[name] = std::move(object);
    ++sceneVersion_;
}

// The version moves only when something was removed, so removing a missing name causes no
// restaging.
void SceneRenderer::RemoveObject(const std::string& name) {
    std::lock_guard lock(sceneMutex_);
    if (scene_.erase(name) > 0) {
        ++sceneVersion_;
    }
}

bool SceneRenderer::HasObject(const std::string& name) const {
    std::lock_guard lock(sceneMutex_);
    return scene_.count(name) > 0;
}

// Returns a copy made under the lock, so the caller holds no reference into the scene.
std::optional<SceneObject> SceneRenderer::FindObject(const std::string& name) const {
    std::lock_guard lock(sceneMutex_);
    const auto found = scene_.find(name);
    if (found == scene_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Clearing an empty scene leaves the version alone.
void SceneRenderer::ClearScene() {
    std::lock_guard lock(sceneMutex_);
    if (!scene_.empty()) {
        scene_.clear();
        ++sceneVersion_;
    }
}

// Axes already present are skipped; x, y and z get red, green and blue lines from the origin,
// length in scene units (millimetres for lidar points).
void SceneRenderer::AddAxes(float length) {
    const struct {
        const char* name;
        Vec3 direction;
        std::array<float, 4> color;
    } axes[] = {
        {"axis_x", {1, 0, 0}, {1, 0, 0, 1}},
        {"axis_y", {0, 1, 0}, {0, 1, 0, 1}},
        {"axis_z", {0, 0, 1}, {0, 0, 1, 1}},
    };
    for (const auto& axis : axes) {
        if (HasObject(axis.name)) {
            continue;
        }
        SceneObject object;
        object.positions = {Vec3{}, axis.direction * length};
        object.primitive = kPrimitiveLines;
        object.color = axis.color;
        AddObject(axis.name, std::move(object));
    }
}

void SceneRenderer::RemoveAxes() {
    for (const char* name : {"axis_x", "axis_y", "axis_z"}) {
        RemoveObject(name);
    }
}

// Grey, partly transparent closed line strips in the XY plane around the origin; circles already
// present are skipped.
void SceneRenderer::AddRangeCircles() {
    for (int i = 0; i < kCircleCount; ++i) {
        const std::string name = CircleName(i);
        if (HasObject(name)) {
            continue;
        }
        SceneObject object;
        object.positions = CirclePoints(Vec3{}, static_cast<float>(i + 1) * kCircleStep, kCircleSegments, 2);
        object.primitive = kPrimitiveLineStrip;
        object.color = {0.5f, 0.5f, 0.5f, 0.8f};
        AddObject(name, std::move(object));
    }
}

// Removes all twenty circle names; absent ones are no-ops.
void SceneRenderer::RemoveRangeCircles() {
    for (int i = 0; i < kCircleCount; ++i) {
        RemoveObject(CircleName(i));
    }
}

}  // namespace orbel::studio::gui
