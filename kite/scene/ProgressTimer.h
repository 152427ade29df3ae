#pragma once
// Shows part of a sprite by a percentage from 0 to 100: a pie sector swept
// clockwise from twelve o'clock around a midpoint (radial), or a rectangle
// growing from a midpoint (bar). The sprite is not a child: the timer builds
// its own triangle fan or strip from the sprite's quad and draws it with a
// custom command. The shape is rebuilt when the percentage changes; a change
// of type, direction or sprite drops it until then.

#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"

namespace kite {

class Sprite;

// One vertex of the timer's shape: a position, a colour and a texture
// coordinate, 20 bytes.
struct V2F_C4B_T2F {
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};
static_assert(sizeof(V2F_C4B_T2F) == 20);

class ProgressTimer : public Node {
public:
    enum class Type : int {
        RADIAL = 0,
        BAR = 1,
    };

    // Null for a null sprite.
    static ProgressTimer* create(Sprite* sprite);

    ~ProgressTimer() override;

    bool initWithSprite(Sprite* sprite);

    Type getType() const { return _type; }
    void setType(Type type);
    float getPercentage() const { return _percentage; }
    // Clamped to 0..100; rebuilds the shape when the value changes.
    void setPercentage(float percentage);
    Sprite* getSprite() const { return _sprite; }
    void setSprite(Sprite* sprite);
    bool isReverseDirection() const { return _reverseDirection; }
    void setReverseDirection(bool reverse);
    // Stores the flag alone; the shape follows at the next rebuild.
    void setReverseProgress(bool reverse) { _reverseDirection = reverse; }
    // Components clamped to 0..1.
    void setMidpoint(const Vec2& point);
    Vec2 getMidpoint() const { return _midpoint; }
    void setBarChangeRate(const Vec2& rate) { _barChangeRate = rate; }
    Vec2 getBarChangeRate() const { return _barChangeRate; }

    // ---- Node ----
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override;
    void updateColor() override;

    // The current shape; tests read it.
    int getVertexDataCount() const { return _vertexDataCount; }
    const V2F_C4B_T2F* getVertexData() const { return _vertexData; }

protected:
    ProgressTimer();

    void onDraw(Renderer* renderer, const Mat4& transform);
    Tex2F textureCoordFromAlphaPoint(Vec2 alpha) const;
    Vec2 vertexFromAlphaPoint(Vec2 alpha) const;
    void updateProgress();
    void updateBar();
    void updateRadial();
    Vec2 boundaryTexCoord(int index) const;
    void freeVertexData();

    Type _type;
    Vec2 _midpoint;
    Vec2 _barChangeRate;
    float _percentage;
    Sprite* _sprite;  // retained
    int _vertexDataCount;
    V2F_C4B_T2F* _vertexData;  // owned (malloc'd)
    CustomCommand _customCommand;
    bool _reverseDirection;
};

} // namespace kite
