#include "kite/renderer/Renderer.h"

#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/QuadVertexAttribs.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kite {

namespace {

bool compareOrder(RenderCommand* a, RenderCommand* b)
{
    return a->getGlobalOrder() < b->getGlobalOrder();
}

constexpr GLenum GL_WRITE_ONLY_OES_VALUE = 0x88B9;

Renderer* s_current = nullptr;

// The GL driver allocates its vertex-processing memory at each draw and frees
// it after. With the C library's default limits the freed top of the heap
// goes back to the kernel at the end of every frame, and the next frame maps
// and clears the same pages again (about a thousand page faults a frame for
// 10,000 quads). Keeping up to 64 MiB of freed heap, and serving blocks up to
// 32 MiB from the heap (the most the library itself would adapt to), lets
// steady frames reuse that memory. Set once per process.
void keepTheDriversFreedMemory()
{
#if defined(__GLIBC__)
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)kept;
#endif
}

// One vertex moved into world coordinates on its way into the batch: the
// arithmetic of Mat4::transformPoint, step for step, so the result is the
// same to the bit.
inline void writeTransformed(const float* m, const V3F_C4B_T2F& in, V3F_C4B_T2F& out)
{
    const float x = in.vertices.x;
    const float y = in.vertices.y;
    const float z = in.vertices.z;
    const float w = 1.0f;
    out.vertices.x = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
    out.vertices.y = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
    out.vertices.z = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
    out.colors = in.colors;
    out.texCoords = in.texCoords;
}

void writeTransformed(const Mat4& mv, const V3F_C4B_T2F_Quad* in, V3F_C4B_T2F_Quad* out, int count)
{
    const float* m = mv.m;
    for (int i = 0; i < count; ++i) {
        writeTransformed(m, in[i].tl, out[i].tl);
        writeTransformed(m, in[i].bl, out[i].bl);
        writeTransformed(m, in[i].tr, out[i].tr);
        writeTransformed(m, in[i].br, out[i].br);
    }
}

} // namespace

Renderer* Renderer::getCurrent()
{
    return s_current;
}

void Renderer::setCurrent(Renderer* renderer)
{
    s_current = renderer;
}

void RenderQueue::push_back(RenderCommand* command)
{
    float z = command->getGlobalOrder();
    if (z < 0) {
        _queueNegZ.push_back(command);
    } else if (z > 0) {
        _queuePosZ.push_back(command);
    } else {
        _queue0.push_back(command);
    }
}

void RenderQueue::sort()
{
    std::stable_sort(_queueNegZ.begin(), _queueNegZ.end(), compareOrder);
    std::stable_sort(_queuePosZ.begin(), _queuePosZ.end(), compareOrder);
}

void RenderQueue::clear()
{
    _queueNegZ.clear();
    _queue0.clear();
    _queuePosZ.clear();
}

Renderer::Renderer()
{
    // A megabyte that drivers able to map the ring never touch: calloc takes
    // it zeroed from the kernel instead of writing every page at start. The
    // indices are written by initGLView before anything reads them.
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(VBO_SIZE, sizeof(V3F_C4B_T2F_Quad)));
    if (_quads == nullptr) {
        throw std::bad_alloc();
    }
    _groupCommandManager = new GroupCommandManager(this);
    _commandGroupStack.push_back(0);
    _renderGroups.emplace_back();
    _batchedQuadCommands.reserve(BATCH_QUADCOMMAND_RESEVER_SIZE);
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    releaseKept();
    _groupCommandManager->release();
    if (_glViewAssigned) {
        unmapRing();
        gl.DeleteBuffers(2, _buffersVBO);
        if (_useVAO) {
            gl.DeleteVertexArraysOES(1, &_quadVAO);
            GL::bindVAO(0);
        }
    }
    std::free(_quads);
}

void Renderer::initGLView()
{
    if (_glViewAssigned) {
        return;
    }
    keepTheDriversFreedMemory();
    for (int i = 0; i < VBO_SIZE; ++i) {
        auto base = static_cast<GLushort>(i * 4);
        _indices[i * 6 + 0] = base + 0;
        _indices[i * 6 + 1] = base + 1;
        _indices[i * 6 + 2] = base + 2;
        _indices[i * 6 + 3] = base + 3;
        _indices[i * 6 + 4] = base + 2;
        _indices[i * 6 + 5] = base + 1;
    }
    setupBuffer();
    _glViewAssigned = true;
}

void Renderer::setupBuffer()
{
    // The ring's store is made once; batches only ever write into it.
    constexpr auto ringBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * RING_QUADS);
    _ringStart = 0;
    _vaoRingStart = -1;
    _useVAO = GL::vertexArrayObjectsUsable();
    if (_useVAO) {
        gl.GenVertexArraysOES(1, &_quadVAO);
        GL::bindVAO(_quadVAO);
        gl.GenBuffers(2, _buffersVBO);
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferData(GL_ARRAY_BUFFER, ringBytes, nullptr, GL_DYNAMIC_DRAW);
        gl.EnableVertexAttribArray(0);
        gl.EnableVertexAttribArray(1);
        gl.EnableVertexAttribArray(2);
        setQuadVertexAttribPointers();
        _vaoRingStart = 0;
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(_indices), _indices, GL_STATIC_DRAW);
        GL::bindVAO(0);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        gl.GenBuffers(2, _buffersVBO);
        GL::bindVAO(0);
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferData(GL_ARRAY_BUFFER, ringBytes, nullptr, GL_DYNAMIC_DRAW);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(_indices), _indices, GL_STATIC_DRAW);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void Renderer::addCommand(RenderCommand* command)
{
    if (_isRendering || command == nullptr) {
        return;
    }
    _renderGroups[static_cast<size_t>(_commandGroupStack.back())].push_back(command);
}

void Renderer::keepUntilRendered(Ref* owner)
{
    if (owner != nullptr) {
        owner->retain();
        _kept.push_back(owner);
    }
}

void Renderer::releaseKept()
{
    // A release may end an object that keeps another: take the list first.
    std::vector<Ref*> kept;
    kept.swap(_kept);
    for (Ref* owner : kept) {
        owner->release();
    }
}

void Renderer::pushGroup(int renderQueueID)
{
    if (_isRendering || renderQueueID < 0 || static_cast<size_t>(renderQueueID) >= _renderGroups.size()) {
        return;
    }
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup()
{
    // The scene's queue stays at the bottom.
    if (_isRendering || _commandGroupStack.size() <= 1) {
        return;
    }
    _commandGroupStack.pop_back();
}

bool Renderer::isGroupOpen(int renderQueueID) const
{
    return std::find(_commandGroupStack.begin() + 1, _commandGroupStack.end(), renderQueueID) !=
           _commandGroupStack.end();
}

int Renderer::createRenderQueue()
{
    _renderGroups.emplace_back();
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::render()
{
    _isRendering = true;
    if (_glViewAssigned) {
        _drawnBatches = 0;
        _drawnVertices = 0;
        for (auto& queue : _renderGroups) {
            queue.sort();
        }
        visitRenderQueue(_renderGroups[0]);
        drawBatchedQuads();
        _lastMaterialID = 0;
    }
    clean();
    _isRendering = false;
}

void Renderer::clean()
{
    for (auto& queue : _renderGroups) {
        queue.clear();
    }
    // A group pushed and never popped (a script's begin without its end)
    // would take every later command into a queue that no frame draws.
    while (_commandGroupStack.size() > 1) {
        _commandGroupStack.pop_back();
    }
    releaseKept();
    // A batch still being filled is dropped.
    unmapRing();
    _batchQuads = nullptr;
    _batchedQuadCommands.clear();
    _numQuads = 0;
    _lastMaterialID = 0;
}

void Renderer::flush()
{
    drawBatchedQuads();
    _lastMaterialID = 0;
}

void Renderer::queueQuads(QuadCommand* command)
{
    ssize_t remaining = command->getQuadCount();
    const V3F_C4B_T2F_Quad* source = command->getQuads();
    if (remaining <= 0 || source == nullptr) {
        return;
    }
    if (_numQuads + remaining > VBO_SIZE) {
        drawBatchedQuads();
    }
    const Mat4& mv = command->getModelView();
    const uint32_t materialID = command->getMaterialID();
    // A command larger than the buffer goes in buffer loads, each drawn when full.
    while (remaining > 0) {
        if (_numQuads == VBO_SIZE) {
            drawBatchedQuads();
        }
        if (_numQuads == 0) {
            beginBatch();
        }
        int room = VBO_SIZE - _numQuads;
        int n = static_cast<int>(std::min<ssize_t>(remaining, room));
        writeTransformed(mv, source, _batchQuads + _numQuads, n);
        if (materialID != 0 && !_batchedQuadCommands.empty() && _batchedQuadCommands.back().materialID == materialID) {
            _batchedQuadCommands.back().count += n;
        } else {
            _batchedQuadCommands.push_back({command, materialID, n});
        }
        _numQuads += n;
        source += n;
        remaining -= n;
    }
}

void Renderer::beginBatch()
{
    // A batch holds at most VBO_SIZE quads and must be contiguous.
    if (_ringStart + VBO_SIZE > RING_QUADS) {
        _ringStart = 0;
    }
    _batchQuads = _quads;
    if (gl.MapBufferOES != nullptr && gl.UnmapBufferOES != nullptr) {
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        void* mapped = gl.MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES_VALUE);
        if (mapped != nullptr) {
            _batchQuads = static_cast<V3F_C4B_T2F_Quad*>(mapped) + _ringStart;
            _ringMapped = true;
        } else {
            gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        }
    }
}

void Renderer::unmapRing()
{
    if (!_ringMapped) {
        return;
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    gl.UnmapBufferOES(GL_ARRAY_BUFFER);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    _ringMapped = false;
}

void Renderer::visitRenderQueue(const RenderQueue& queue)
{
    // Taken before walking: a command that makes a render queue moves the
    // queue objects (their lists keep their storage).
    const std::vector<RenderCommand*>* lists[3] = {&queue.negativeOrders(), &queue.zeroOrders(),
                                                   &queue.positiveOrders()};
    RenderCommand* const* data[3];
    size_t counts[3];
    for (int i = 0; i < 3; ++i) {
        data[i] = lists[i]->data();
        counts[i] = lists[i]->size();
    }
    for (int i = 0; i < 3; ++i) {
        visitCommands(data[i], counts[i]);
    }
}

void Renderer::visitCommands(RenderCommand* const* commands, size_t count)
{
    // Commands live in their nodes, scattered over memory: fetch a command a
    // few places ahead, and the quads of one nearer, so that both are in
    // cache when their turn comes.
    constexpr size_t kCommandAhead = 8;
    constexpr size_t kQuadsAhead = 4;
    for (size_t index = 0; index < count; ++index) {
        if (index + kCommandAhead < count) {
            const char* ahead = reinterpret_cast<const char*>(commands[index + kCommandAhead]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        if (index + kQuadsAhead < count) {
            const RenderCommand* ahead = commands[index + kQuadsAhead];
            const char* quads = ahead->getType() == RenderCommand::Type::QUAD_COMMAND
                                    ? reinterpret_cast<const char*>(static_cast<const QuadCommand*>(ahead)->getQuads())
                                    : nullptr;
            if (quads != nullptr) {
                __builtin_prefetch(quads);
                __builtin_prefetch(quads + 64);
                __builtin_prefetch(quads + sizeof(V3F_C4B_T2F_Quad) - 1);
            }
        }
        RenderCommand* command = commands[index];
        switch (command->getType()) {
        case RenderCommand::Type::QUAD_COMMAND:
            queueQuads(static_cast<QuadCommand*>(command));
            break;
        case RenderCommand::Type::CUSTOM_COMMAND:
            flush();
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Type::BATCH_COMMAND:
            flush();
            static_cast<BatchCommand*>(command)->execute();
            break;
        case RenderCommand::Type::GROUP_COMMAND: {
            flush();
            int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
            if (id >= 0 && static_cast<size_t>(id) < _renderGroups.size()) {
                visitRenderQueue(_renderGroups[static_cast<size_t>(id)]);
            }
            break;
        }
        default:
            break;
        }
    }
}

void Renderer::drawBatchedQuads()
{
    if (_numQuads < 1 || _batchedQuadCommands.empty()) {
        return;
    }
    const auto bytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_numQuads));
    const size_t ringOffset = sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_ringStart);

    // The quads are in the ring already when it was mapped; otherwise only
    // this batch's bytes go over, into its stretch of the ring.
    gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    if (_ringMapped) {
        gl.UnmapBufferOES(GL_ARRAY_BUFFER);
        _ringMapped = false;
    } else {
        gl.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(ringOffset), bytes, _quads);
    }
    if (_useVAO) {
        GL::bindVAO(_quadVAO);
        if (_vaoRingStart != _ringStart) {
            setQuadVertexAttribPointers(ringOffset);
            _vaoRingStart = _ringStart;
        }
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setQuadVertexAttribPointers(ringOffset);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    }

    int start = 0;
    int count = 0;
    auto drawPending = [&]() {
        if (count > 0) {
            gl.DrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_SHORT,
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * 6 * sizeof(GLushort)));
            _drawnBatches += 1;
            _drawnVertices += count * 6;
            start += count;
            count = 0;
        }
    };
    for (const BatchedQuads& entry : _batchedQuadCommands) {
        const uint32_t id = entry.materialID;
        if (id != _lastMaterialID || id == 0) {
            drawPending();
            entry.command->useMaterial();
            _lastMaterialID = id;
        }
        count += entry.count;
    }
    drawPending();

    if (_useVAO) {
        GL::bindVAO(0);
    } else {
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    _batchedQuadCommands.clear();
    _ringStart += _numQuads;
    _numQuads = 0;
    _batchQuads = nullptr;
}

bool Renderer::checkVisibility(const Mat4& transform, const Size& size) const
{
    const Size win = RunningLoop::current().winSize;
    float hw = win.width / 2;
    float hh = win.height / 2;
    float sx = size.width / 2;
    float sy = size.height / 2;

    // The centre moved as Mat4::transformVector moves (sx, sy, 0, 1), term
    // by term in its order, without the call and the w and z it also makes.
    const float* m = transform.m;
    const float centreX = m[0] * sx + m[4] * sy + m[8] * 0.0f + m[12] * 1.0f;
    const float centreY = m[1] * sx + m[5] * sy + m[9] * 0.0f + m[13] * 1.0f;
    float cx = centreX - hw;
    float cy = centreY - hh;

    float ex = std::max(std::fabs(sx * m[0] + sy * m[4]), std::fabs(sx * m[0] - sy * m[4]));
    float ey = std::max(std::fabs(sx * m[1] + sy * m[5]), std::fabs(sx * m[1] - sy * m[5]));
    return std::fabs(cx) - ex < hw && std::fabs(cy) - ey < hh;
}

} // namespace kite
