#pragma once
// The vertex attribute layout of the engine's quads (V3F_C4B_T2F vertices,
// interleaved), shared by the renderer's batches, the texture atlases and the
// particle systems. Main (GL) thread only.

#include <cstddef>

namespace kite {

// Points the position (3 floats), colour (4 normalised bytes) and texture
// coordinate (2 floats) attributes at the V3F_C4B_T2F vertices of the bound
// GL_ARRAY_BUFFER, from `byteOffset` (a whole number of vertices) on.
// Enables no attribute array.
void setQuadVertexAttribPointers(size_t byteOffset = 0);

} // namespace kite
