#pragma once
// A fading textured ribbon behind a moving point. Each frame the streak may
// record the followed point, ages the recorded points, drops those that have
// faded out and draws the rest as a triangle strip of constant width whose
// vertex alpha follows each point's remaining life. The node itself stays at
// the origin: its position setters move the followed point. Main thread only.

#include "kite/foundation/Mat4.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kite {

class Texture2D;

class MotionStreak : public Node, public TextureProtocol {
public:
    // The longest trail kept, in points (60 a second of fade, plus 2); a fade
    // that needs more is refused.
    static constexpr unsigned int MAX_POINTS = 60 * 3600 + 2;

    // A fade time that is not positive (or too long for MAX_POINTS) makes
    // these fail (logged) and return null.
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& imagePath);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    ~MotionStreak() override;

    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& imagePath);
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    // Sets the colour and repaints every recorded vertex (alphas kept).
    void tintWithColor(const Color3B& colors);
    // Forgets every recorded point.
    void reset();

    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool fastMode) { _fastMode = fastMode; }
    bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
    void setStartingPositionInitialized(bool initialized) { _startingPositionInitialized = initialized; }

    // ---- TextureProtocol ----
    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // ---- Node: the position is the followed point's ----
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    const Vec2& getPosition() const override { return _positionR; }
    void getPosition(float* x, float* y) const override;
    void setPositionX(float x) override;
    float getPositionX() const override { return _positionR.x; }
    void setPositionY(float y) override;
    float getPositionY() const override { return _positionR.y; }

    void update(float delta) override;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;
    void onDraw(const Mat4& transform, bool transformUpdated);

    // Opacity is not supported: these do nothing, and the streak reads 0 and false.
    uint8_t getOpacity() const override { return 0; }
    void setOpacity(uint8_t) override {}
    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }

    // ---- state, for inspection ----
    unsigned int getMaxPoints() const { return _maxPoints; }
    unsigned int getNumberOfPoints() const { return _nuPoints; }
    float getMinSegSquared() const { return _minSeg; }
    float getFadeDelta() const { return _fadeDelta; }
    float getStroke() const { return _stroke; }
    const Vec2* getPointVertexes() const { return _pointVertexes.data(); }
    const float* getPointState() const { return _pointState.data(); }
    const Vec2* getVertices() const { return _vertices.data(); }
    const uint8_t* getColorPointer() const { return _colorPointer.data(); }
    const Tex2F* getTexCoords() const { return _texCoords.data(); }

protected:
    MotionStreak() = default;

    void followPoint();

    bool _fastMode = false;
    bool _startingPositionInitialized = false;
    Texture2D* _texture = nullptr;  // retained
    BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    Vec2 _positionR;
    float _stroke = 0.0f;
    float _fadeDelta = 0.0f;
    float _minSeg = 0.0f;  // squared
    unsigned int _maxPoints = 0;
    unsigned int _nuPoints = 0;
    unsigned int _previousNuPoints = 0;
    std::vector<Vec2> _pointVertexes;   // maxPoints
    std::vector<float> _pointState;     // maxPoints
    std::vector<Vec2> _vertices;        // 2 x maxPoints
    std::vector<uint8_t> _colorPointer; // 8 x maxPoints
    std::vector<Tex2F> _texCoords;      // 2 x maxPoints
    CustomCommand _customCommand;
};

} // namespace kite
