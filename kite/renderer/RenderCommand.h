#pragma once
// Render commands: what a visible node asks the renderer to draw this frame.
// Nodes own their commands and fill them anew every frame; the renderer keeps
// pointers only until the end of the frame. Main thread only.

#include "kite/foundation/Mat4.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Types.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace kite {

class GLProgram;
class GLProgramState;
class TextureAtlas;
class Renderer;

class RenderCommand {
public:
    enum class Type : int32_t {
        UNKNOWN_COMMAND = 0,
        QUAD_COMMAND = 1,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
    };

    virtual ~RenderCommand() = default;

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }

protected:
    RenderCommand() = default;

    Type _type = Type::UNKNOWN_COMMAND;
    float _globalOrder = 0.0f;
};

// Textured quads that the renderer merges with adjacent quad commands of the
// same material into one draw.
class QuadCommand : public RenderCommand {
public:
    QuadCommand();

    // `quads` stay owned by the caller and must live until the frame is drawn.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, BlendFunc blendType,
              V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv);

    // Makes texture, blend and program state current for this command's quads.
    void useMaterial() const;

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    ssize_t getQuadCount() const { return _quadsCount; }
    const Mat4& getModelView() const { return _mv; }

protected:
    void generateMaterialID();

    uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    V3F_C4B_T2F_Quad* _quads = nullptr;
    ssize_t _quadsCount = 0;
    Mat4 _mv;
};

// Draws by calling `func` at its place in the frame.
class CustomCommand : public RenderCommand {
public:
    CustomCommand();

    void init(float globalOrder);
    // Calls `func` when it is set.
    void execute();

    std::function<void()> func;
};

// Draws a whole texture atlas with one program, texture and blend.
class BatchCommand : public RenderCommand {
public:
    BatchCommand();

    void init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas, const Mat4& mv);
    void execute();

protected:
    uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgram* _shader = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    TextureAtlas* _textureAtlas = nullptr;
    Mat4 _mv;
};

// Hands out render-queue indices to group commands and takes them back.
class GroupCommandManager : public Ref {
public:
    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    bool init();
    // A free queue index, marked in use; creates a new queue when none is free.
    int getGroupID();
    void releaseGroupID(int groupID);

protected:
    Renderer* _renderer;
    std::unordered_map<int, bool> _groupMapping;
};

// A nested render queue drawn at this command's place in its parent queue.
// The command holds its queue index from construction to destruction.
class GroupCommand : public RenderCommand {
public:
    explicit GroupCommand(GroupCommandManager* manager);
    ~GroupCommand() override;

    GroupCommand(const GroupCommand&) = delete;
    GroupCommand& operator=(const GroupCommand&) = delete;

    void init(float globalOrder);
    int getRenderQueueID() const { return _renderQueueID; }

protected:
    GroupCommandManager* _manager;
    int _renderQueueID = -1;
};

} // namespace kite
