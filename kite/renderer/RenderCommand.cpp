/*
 * Fills in the commands that nodes queue and does the GL work of those that draw. Each constructor
 * sets the type tag by which Renderer::visitCommands chooses its static_cast, so tag and class
 * must agree. Quad commands carry a material ID that decides which neighbours share a draw, while
 * custom and batch commands draw in execute, after the renderer has flushed the quads before them.
 * Group commands only hold a queue index lent by GroupCommandManager.
 */
#include "kite/renderer/RenderCommand.h"

#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"

#include <xxhash.h>

#include <cstring>

namespace kite {

QuadCommand::QuadCommand()
{
    _type = Type::QUAD_COMMAND;
}

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, BlendFunc blendType,
                       V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv)
{
    _globalOrder = globalOrder;
    _quadsCount = quadCount;
    _quads = quads;
    _mv = mv;

    // Hashes again only when an input differs. A first call that matches the field defaults keeps
    // ID 0, which is also what a null program state gives.
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst ||
        _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        generateMaterialID();
    }
}

void QuadCommand::generateMaterialID()
{
    // ID 0 is never merged: the renderer applies the material afresh for each such entry. The key
    // below leaves uniform values out, so states that have their own must not share an ID.
    if (_glProgramState == nullptr || _glProgramState->getUniformCount() > 0) {
        _materialID = 0;
        return;
    }
    GLProgram* program = _glProgramState->getGLProgram();
    uint32_t key[4] = {program ? static_cast<uint32_t>(program->getProgram()) : 0u,
                       static_cast<uint32_t>(_textureID), _blendType.src, _blendType.dst};
    unsigned char bytes[sizeof(key)];
    std::memcpy(bytes, key, sizeof(key));
    _materialID = XXH32(bytes, sizeof(bytes), 0);
}

void QuadCommand::useMaterial() const
{
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    if (_glProgramState) {
        _glProgramState->apply(_mv);
    }
}

CustomCommand::CustomCommand()
{
    _type = Type::CUSTOM_COMMAND;
}

void CustomCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
}

void CustomCommand::execute()
{
    // Calling an empty std::function would throw.
    if (func) {
        func();
    }
}

BatchCommand::BatchCommand()
{
    _type = Type::BATCH_COMMAND;
}

void BatchCommand::init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
                        const Mat4& mv)
{
    _globalOrder = globalOrder;
    _shader = shader;
    _blendType = blendType;
    _textureAtlas = textureAtlas;
    _textureID = (textureAtlas && textureAtlas->getTexture()) ? textureAtlas->getTexture()->getName() : 0;
    _mv = mv;
}

void BatchCommand::execute()
{
    if (_shader) {
        _shader->use();
        _shader->setUniformsForBuiltins(_mv);
    }
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    if (_textureAtlas) {
        _textureAtlas->drawQuads();
    }
}

GroupCommandManager::GroupCommandManager(Renderer* renderer) : _renderer(renderer)
{
    _groupMapping.max_load_factor(1.0f);
}

GroupCommandManager::~GroupCommandManager() = default;

bool GroupCommandManager::init()
{
    return true;
}

int GroupCommandManager::getGroupID()
{
    for (auto& entry : _groupMapping) {
        if (!entry.second) {
            entry.second = true;
            return entry.first;
        }
    }
    // The renderer makes queue 0 for the scene in its constructor, so indices from here start at
    // 1.
    int newID = _renderer->createRenderQueue();
    _groupMapping[newID] = true;
    return newID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    auto it = _groupMapping.find(groupID);
    if (it != _groupMapping.end()) {
        it->second = false;
    }
}

GroupCommand::GroupCommand(GroupCommandManager* manager) : _manager(manager)
{
    _type = Type::GROUP_COMMAND;
    _renderQueueID = _manager->getGroupID();
}

GroupCommand::~GroupCommand()
{
    _manager->releaseGroupID(_renderQueueID);
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    // Releasing first guarantees a free entry, so no queue is created: with only index 1 in use, 1
    // is freed and handed out again.
    _manager->releaseGroupID(_renderQueueID);
    _renderQueueID = _manager->getGroupID();
}

} // namespace kite
