#pragma once
// The renderer: turns the render commands queued during a frame into GL draw
// calls. Quad commands are transformed into world coordinates on the
// processor, written once into the vertex buffer they are drawn from and
// drawn with one glDrawElements per run of adjacent commands of equal
// material; custom, batch and group commands run in order between those
// draws. Main (GL) thread only.
//
// The vertex buffer is a ring that lives as long as the renderer: each run
// of quads (a batch, at most VBO_SIZE quads) takes the next stretch of it,
// and a batch that might not fit before the end starts again at the front.
// Where the driver can map buffers the quads are written straight into the
// mapped ring; elsewhere they go to a staging array and only the batch's
// bytes are handed over with glBufferSubData.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/Types.h"
#include "kite/renderer/RenderCommand.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

namespace kite {

// Three lists by global order: negative, zero (insertion order) and positive.
class RenderQueue {
public:
    void push_back(RenderCommand* command);
    void sort();
    // The three lists as they are drawn: negative, zero, positive.
    const std::vector<RenderCommand*>& negativeOrders() const { return _queueNegZ; }
    const std::vector<RenderCommand*>& zeroOrders() const { return _queue0; }
    const std::vector<RenderCommand*>& positiveOrders() const { return _queuePosZ; }
    void clear();

protected:
    std::vector<RenderCommand*> _queueNegZ;
    std::vector<RenderCommand*> _queue0;
    std::vector<RenderCommand*> _queuePosZ;
};

class Renderer {
public:
    // Quads in the vertex buffer: six 16-bit indices per quad stay addressable.
    static constexpr int VBO_SIZE = 65536 / 6;
    static constexpr int BATCH_QUADCOMMAND_RESEVER_SIZE = 64;
    // Quads in the vertex ring: room for two full batches.
    static constexpr int RING_QUADS = 2 * VBO_SIZE;

    Renderer();
    ~Renderer();

    // The renderer frames are drawn with (the director's): visits without a
    // renderer of their own, the atlases and immediate drawing use it. Not
    // owned; null while there is none.
    static Renderer* getCurrent();
    static void setCurrent(Renderer* renderer);

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Creates the GL buffers; needs a current GL context. Nothing is drawn before.
    void initGLView();

    // Ignored while render runs.
    void addCommand(RenderCommand* command);
    void pushGroup(int renderQueueID);
    void popGroup();
    // Whether the render queue is pushed and not yet popped (the scene's
    // queue at the bottom does not count).
    bool isGroupOpen(int renderQueueID) const;
    // Retains `owner` until the queues are next emptied, whether its commands
    // were drawn or dropped: an object that queues commands outside a visit
    // (a script's call) lives as long as they are queued, and holds no
    // reference to itself for them.
    void keepUntilRendered(Ref* owner);

    int createRenderQueue();
    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }

    // Draws every queued command and empties the queues.
    void render();
    // True while render runs.
    bool isRendering() const { return _isRendering; }
    // Empties the queues without drawing them; a group left pushed is
    // popped (the next commands go to the scene's queue again) and the
    // objects kept for their commands are released.
    void clean();

    ssize_t getDrawnBatches() const { return _drawnBatches; }
    ssize_t getDrawnVertices() const { return _drawnVertices; }
    // The atlases and immediate drawing add their own draws here.
    void addDrawnBatches(ssize_t number) { _drawnBatches += number; }
    void addDrawnVertices(ssize_t number) { _drawnVertices += number; }

    // True unless the content of `size` under `transform` lies wholly outside
    // the running loop's window (0 x 0 while no loop runs: nothing is visible).
    bool checkVisibility(const Mat4& transform, const Size& size) const;

protected:
    // A run of quads in the batch: `count` quads of one command, or of
    // several adjacent commands of one non-zero material (drawn with the
    // first one's material, as each later one would not change it).
    struct BatchedQuads {
        QuadCommand* command;
        uint32_t materialID;
        int count;
    };

    void setupBuffer();
    void releaseKept();
    void visitRenderQueue(const RenderQueue& queue);
    void visitCommands(RenderCommand* const* commands, size_t count);
    void queueQuads(QuadCommand* command);
    // Picks the ring stretch of a new batch and where its quads are written.
    void beginBatch();
    // Ends a mapping of the ring that is still open.
    void unmapRing();
    void drawBatchedQuads();
    void flush();

    std::vector<int> _commandGroupStack;  // the scene's queue (0) at the bottom
    std::vector<RenderQueue> _renderGroups;
    std::vector<Ref*> _kept;  // retained, released by clean
    uint32_t _lastMaterialID = 0;
    // The runs of quads in _quads, in order; a command larger than the
    // buffer appears once per buffer load.
    std::vector<BatchedQuads> _batchedQuadCommands;
    // The staging array of a batch where the ring cannot be mapped
    // (VBO_SIZE quads, zeroed pages from calloc: untouched until used).
    V3F_C4B_T2F_Quad* _quads = nullptr;
    GLushort _indices[6 * VBO_SIZE];
    GLuint _quadVAO = 0;
    // The vertex ring and the index buffer.
    GLuint _buffersVBO[2] = {0, 0};
    int _numQuads = 0;
    // Where the quads of the batch being filled go: the mapped ring at the
    // batch's stretch, or _quads; null between batches.
    V3F_C4B_T2F_Quad* _batchQuads = nullptr;
    bool _ringMapped = false;
    // The batch's first quad in the ring, and the ring quad the vertex array
    // object's attribute pointers start at (-1: not set yet).
    int _ringStart = 0;
    int _vaoRingStart = -1;
    bool _glViewAssigned = false;
    bool _useVAO = false;
    ssize_t _drawnBatches = 0;
    ssize_t _drawnVertices = 0;
    bool _isRendering = false;
    GroupCommandManager* _groupCommandManager = nullptr;
};

} // namespace kite
