#pragma once
// An array of textured quads of one texture with its index pattern and GL
// buffers, edited in place by a batching node and drawn in one call. Edits
// mark the atlas dirty; the next draw uploads it. Main (GL) thread only.

#include "kite/foundation/Ref.h"
#include "kite/foundation/Types.h"

#include <GLES2/gl2.h>

#include <string>

namespace kite {

class Renderer;
class Texture2D;

class TextureAtlas : public Ref {
public:
    // 16-bit indices address at most this many quads.
    static constexpr ssize_t MAX_CAPACITY = 16384;

    TextureAtlas() = default;
    ~TextureAtlas() override;

    // False (and no quads) when the capacity is negative, above MAX_CAPACITY
    // or cannot be allocated.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    ssize_t getTotalQuads() const { return _totalQuads; }
    ssize_t getCapacity() const { return _capacity; }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    // The caller may write through the array: the atlas becomes dirty.
    V3F_C4B_T2F_Quad* getQuads();
    std::string getDescription() const;

    // Indices and counts outside the capacity are ignored.
    void updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    void insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    void removeQuadAtIndex(ssize_t index);
    void removeQuadsAtIndex(ssize_t index, ssize_t amount);
    void removeAllQuads();
    bool resizeCapacity(ssize_t capacity);
    void increaseTotalQuadsWith(ssize_t amount);
    void moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex);
    void moveQuadsFromIndex(ssize_t index, ssize_t newIndex);
    void fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount);

    void drawQuads();
    // Draws `count` quads from `start`; nothing when the range leaves the capacity.
    void drawNumberOfQuads(ssize_t count, ssize_t start = 0);

    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

protected:
    void setupIndices();
    void setupBuffers();
    void freeArrays();

    GLushort* _indices = nullptr;
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0};
    bool _dirty = false;
    bool _useVAO = false;
    bool _buffersMade = false;
    ssize_t _totalQuads = 0;
    ssize_t _capacity = 0;
    Texture2D* _texture = nullptr;
    V3F_C4B_T2F_Quad* _quads = nullptr;
};

} // namespace kite
