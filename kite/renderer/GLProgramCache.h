#pragma once
// GLProgramCache: the built-in programs by key, plus any a caller adds.
// Main (GL) thread only.

#include "kite/foundation/Ref.h"

#include <array>
#include <string>
#include <unordered_map>

namespace kite {

class GLProgram;

class GLProgramCache : public Ref {
public:
    // The built-in programs, in load order.
    enum {
        kShaderType_PositionTextureColor,
        kShaderType_PositionTextureColor_noMVP,
        kShaderType_PositionTextureColorAlphaTest,
        kShaderType_PositionTextureColorAlphaTestNoMV,
        kShaderType_PositionColor,
        kShaderType_PositionColor_noMVP,
        kShaderType_PositionTexture,
        kShaderType_PositionTexture_uColor,
        kShaderType_PositionTextureA8Color,
        kShaderType_Position_uColor,
        kShaderType_PositionLengthTexureColor,
        kShaderType_LabelDistanceFieldNormal,
        kShaderType_LabelDistanceFieldGlow,
        kShaderType_LabelNormal,
        kShaderType_LabelOutline,
        kShaderType_3DPosition,
        kShaderType_3DPositionTex,
        kShaderType_MAX,
    };

    // The shared cache, with every built-in program loaded (needs a current
    // GL context). Made on first use.
    static GLProgramCache* getInstance();
    static void destroyInstance();

    // The shared cache's program under the key, or null. Unlike getInstance
    // this compiles a built-in program only when it is first asked for, so
    // that start-up pays for the programs a game draws with and no others.
    // The engine's own look-ups come here.
    static GLProgram* sharedProgram(const std::string& key);

    // A separate, empty cache (the shared one comes from getInstance).
    GLProgramCache();
    ~GLProgramCache() override;

    // Compiles and links every built-in program. One that fails is logged
    // and left out of the cache.
    void loadDefaultGLPrograms();
    // After a lost context: each built-in program is reset and loaded again
    // in place, so its holders see the new GL objects. One that fails is
    // logged and taken out of the cache.
    void reloadDefaultGLPrograms();

    // The program under the key, or null.
    GLProgram* getGLProgram(const std::string& key) const;
    // Retains and inserts the program under the key. A key already present
    // keeps its program; a null program or one that failed to compile or
    // link is refused. Either way a refused program is not retained.
    void addGLProgram(GLProgram* program, const std::string& key);

    // The key of built-in type `type`, or null for a type out of range.
    static const char* keyForType(int type);

private:
    static bool loadDefaultGLProgram(GLProgram* program, int type);
    void loadPendingBuiltin(int type);

    std::unordered_map<std::string, GLProgram*> _programs;
    // The built-in programs the shared cache has not compiled yet (only
    // while it was reached through sharedProgram alone).
    std::array<bool, kShaderType_MAX> _builtinPending{};
};

} // namespace kite
