// Shader programs, their per-program state and cache, and images.

#include "kite/foundation/ClampedCast.h"
#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Image.h"
#include "kite/scripting/classes/lua_kite_enum_ranges.h"
#include "kite/scripting/host/LuaClassBinding.h"

#include <vector>

namespace kite {

namespace {

// (location, matrices, count): the table is walked by its keys; key k in 1 to
// count * 16 gives element k - 1 (holes stay 0). A count whose floats would
// exceed the conversion cap does nothing.
void setMatrices(GLProgram* program, int location, LuaTableArg matrices, unsigned int count)
{
    // Checked before anything is allocated, since count comes from the script. The division rounds
    // down: were the cap 1000, the limit would be 62 matrices, and 63 would be refused because
    // they need 1008 floats.
    if (count == 0 || count > static_cast<unsigned int>(kLuaConversionMaxArrayLength / 16)) {
        return;
    }
    lua_State* L = matrices.L;
    // Two matrices give a total of 32, so keys 1 to 16 fill the first and key 17 lands in
    // values[16], the start of the second.
    const long total = static_cast<long>(count) * 16;
    std::vector<GLfloat> values(static_cast<size_t>(total), 0.0f);
    // lua_next starts a walk from a nil key. The push moves the stack top, so matrices.index has
    // to be absolute; a relative index would now point at another slot.
    lua_pushnil(L);
    // Each round replaces the key on the stack with the next key and its value. At the end
    // lua_next pops the last key and pushes nothing, which leaves the stack as it was before the
    // walk.
    while (lua_next(L, matrices.index) != 0) {
        // Zero lies outside the accepted range, so a key that is not a number falls through to the
        // pop and is skipped.
        long key = 0;
        if (lua_type(L, -2) == LUA_TNUMBER || lua_type(L, -2) == LUA_TSTRING) {
            // A string key is converted only when it reads as a number.
            if (lua_isnumber(L, -2)) {
                // A script may use any double as a key, and a plain cast of one outside the range
                // of long is undefined in C++. lua_tonumber leaves the key on the stack unchanged,
                // which lua_next relies on. Keys 1 and "1" name the same element, and the one
                // visited later wins.
                key = clampedCast<long>(lua_tonumber(L, -2));
            }
        }
        if (key >= 1 && key <= total) {
            // lua_tonumber gives 0 for a value that is not a number, so such an entry ends up like
            // a hole.
            values[static_cast<size_t>(key - 1)] = static_cast<GLfloat>(lua_tonumber(L, -1));
        }
        // Only the value is popped; the key has to stay for the next lua_next call.
        lua_pop(L, 1);
    }
    // The last argument counts matrices, not floats. The cast cannot overflow, because count was
    // bounded above.
    program->setUniformLocationWithMatrix4fv(location, values.data(), static_cast<GLsizei>(count));
}

} // namespace

// Registers kt.GLProgram. setUniformLocationWithMatrix4fv goes through setMatrices because the C++
// method wants a float array where a script has a table. In OpenGL an attribute binding takes
// effect at the next link, so scripts should call bindAttribLocation before link.
int lua_register_kite_GLProgram(lua_State* L)
{
    using S = LuaBind<GLProgram, "kt.GLProgram">;
    using P = GLProgram;
    static const LuaMethod methods[] = {
        {"getFragmentShaderLog", S::method<&P::getFragmentShaderLog>},
        {"initWithByteArrays", S::method<&P::initWithByteArrays>},
        {"setUniformLocationWithMatrix4fv", S::method<setMatrices>},
        {"initWithFilenames", S::method<&P::initWithFilenames>},
        {"getUniformLocationForName", S::method<&P::getUniformLocationForName>},
        {"use", S::method<&P::use>},
        {"getVertexShaderLog", S::method<&P::getVertexShaderLog>},
        {"setUniformsForBuiltins", S::method<[](P* p) { p->setUniformsForBuiltins(); },
                                             [](P* p, const Mat4& transform) { p->setUniformsForBuiltins(transform); }>},
        {"setUniformLocationWith3i", S::method<&P::setUniformLocationWith3i>},
        {"updateUniforms", S::method<&P::updateUniforms>},
        {"getUniformLocation", S::method<&P::getUniformLocation>},
        {"setUniformLocationI32", S::method<&P::setUniformLocationI32>},
        {"reset", S::method<&P::reset>},
        {"bindAttribLocation", S::method<&P::bindAttribLocation>},
        {"getAttribLocation", S::method<&P::getAttribLocation>},
        {"setUniformLocationWith4i", S::method<&P::setUniformLocationWith4i>},
        {"link", S::method<&P::link>},
        {"setUniformLocationWith2i", S::method<&P::setUniformLocationWith2i>},
        {"new", S::function<[] { return luaNew<GLProgram>(); }>},
        {"createWithByteArrays", S::function<&P::createWithByteArrays>},
        {"createWithFilenames", S::function<&P::createWithFilenames>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

int lua_register_kite_GLProgramState(lua_State* L)
{
    using S = LuaBind<GLProgramState, "kt.GLProgramState">;
    using G = GLProgramState;
    static const LuaMethod methods[] = {
        {"setUniformTexture", S::method<[](G* g, const std::string& name, unsigned int texture) {
             // The lambda selects the form that takes the texture as an unsigned integer rather
             // than as a texture object.
             g->setUniformTexture(name, texture);
         }>},
        {"setUniformMat4", S::method<&G::setUniformMat4>},
        {"getUniformCount", S::method<&G::getUniformCount>},
        {"setUniformFloat", S::method<&G::setUniformFloat>},
        {"setUniformVec3", S::method<&G::setUniformVec3>},
        {"setGLProgram", S::method<&G::setGLProgram>},
        {"setUniformVec4", S::method<&G::setUniformVec4>},
        {"getVertexAttribCount", S::method<&G::getVertexAttribCount>},
        {"setUniformInt", S::method<&G::setUniformInt>},
        {"setUniformVec2", S::method<&G::setUniformVec2>},
        {"getVertexAttribsFlags", S::method<&G::getVertexAttribsFlags>},
        {"apply", S::method<&G::apply>},
        {"getGLProgram", S::method<&G::getGLProgram>},
        {"create", S::function<&G::create>},
        {"getOrCreateWithGLProgramName", S::function<&G::getOrCreateWithGLProgramName>},
        {"getOrCreateWithGLProgram", S::function<&G::getOrCreateWithGLProgram>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// A script's image goes only into the writable directory.
static bool saveImageForScript(Image* image, const std::string& path, bool toRGB)
{
    std::string full;
    // full is filled in by this call and is the path used from here on, not the one the script
    // gave. On failure the image is not touched and the script gets false.
    if (!FileUtils::getInstance()->resolveWritableFile(path, full, "Image:saveToFile")) {
        return false;
    }
    // Opened beneath the directory: a link swapped in after the check cannot lead out.
    if (!image->saveToFile(full, toRGB, FileUtils::getInstance()->getWritablePath())) {
        cpp_log("error", "Image:saveToFile: %s was not written (no image data, or the file cannot be made)\n",
                full.c_str());
        return false;
    }
    return true;
}

// Registers kt.Image. Both forms of saveToFile go through saveImageForScript, so neither reaches
// Image::saveToFile with an unresolved path; the short form passes true for toRGB.
int lua_register_kite_Image(lua_State* L)
{
    using S = LuaBind<Image, "kt.Image">;
    static const LuaMethod methods[] = {
        {"hasPremultipliedAlpha", S::method<&Image::hasPremultipliedAlpha>},
        {"saveToFile", S::method<[](Image* i, const std::string& path) { return saveImageForScript(i, path, true); },
                                 [](Image* i, const std::string& path, bool toRGB) {
                                     return saveImageForScript(i, path, toRGB);
                                 }>},
        {"appendAlpha", S::method<&Image::appendAlpha>},
        {"getColor4B", S::method<&Image::getColor4B>},
        {"getBitPerPixel", S::method<&Image::getBitPerPixel>},
        {"hasAlpha", S::method<&Image::hasAlpha>},
        {"isCompressed", S::method<&Image::isCompressed>},
        {"getHeight", S::method<&Image::getHeight>},
        {"initWithImageFile",
         S::method<[](Image* i, const std::string& path) { return i->initWithImageFile(path); },
                   [](Image* i, const std::string& path, PixelFormat format) { return i->initWithImageFile(path, format); }>},
        {"initWithAlpha", S::method<&Image::initWithAlpha>},
        {"getWidth", S::method<&Image::getWidth>},
        {"isPremultipliedAlpha", S::method<&Image::isPremultipliedAlpha>},
        {"getFileType", S::method<&Image::getFileType>},
        {"getNumberOfMipmaps", S::method<&Image::getNumberOfMipmaps>},
        {"getRenderFormat", S::method<&Image::getRenderFormat>},
        {"new", S::function<[] {
             Image* image = Image::poolNew();
             // autorelease leaves the image to the pool, so this function keeps no ownership after
             // it returns the pointer.
             image->autorelease();
             return image;
         }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Registers kt.GLProgramCache. getInstance and destroyInstance are called without an object, while
// the other entries, apart from new, work on the cache they are called on.
int lua_register_kite_GLProgramCache(lua_State* L)
{
    using S = LuaBind<GLProgramCache, "kt.GLProgramCache">;
    using C = GLProgramCache;
    static const LuaMethod methods[] = {
        {"addGLProgram", S::method<&C::addGLProgram>},
        {"getGLProgram", S::method<&C::getGLProgram>},
        {"reloadDefaultGLPrograms", S::method<&C::reloadDefaultGLPrograms>},
        {"loadDefaultGLPrograms", S::method<&C::loadDefaultGLPrograms>},
        {"new", S::function<[] { return luaNew<GLProgramCache>(); }>},
        {"destroyInstance", S::function<&C::destroyInstance>},
        {"getInstance", S::function<&C::getInstance>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
