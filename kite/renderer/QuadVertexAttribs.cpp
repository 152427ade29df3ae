/*
 * Describes one interleaved vertex to GL: the three pointers share a stride of one whole vertex,
 * and each starts at byteOffset plus its field's own offset.
 */
#include "kite/renderer/QuadVertexAttribs.h"

#include "kite/foundation/Types.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"

#include <cstddef>

namespace kite {

void setQuadVertexAttribPointers(size_t byteOffset)
{
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(byteOffset + offsetof(V3F_C4B_T2F, vertices)));
    // GL_TRUE scales each colour byte from 0..255 to 0..1, so 255 reaches the shader as 1.0.
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           reinterpret_cast<const void*>(byteOffset + offsetof(V3F_C4B_T2F, colors)));
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(byteOffset + offsetof(V3F_C4B_T2F, texCoords)));
}

} // namespace kite
