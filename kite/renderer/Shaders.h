#pragma once
// The sources of the built-in shaders. GLProgram puts its precision line and
// the built-in uniform declarations in front of each.

namespace kite {

// Vertex shaders.
extern const char* const ktPositionTextureColor_vert;        // a_position, a_texCoord, a_color; KT_MVPMatrix
extern const char* const ktPositionTextureColor_noMVP_vert;  // the same with KT_PMatrix
extern const char* const ktPositionColor_vert;               // a_position, a_color; KT_MVPMatrix
extern const char* const ktPositionTexture_vert;             // a_position, a_texCoord; KT_MVPMatrix
extern const char* const ktPosition_uColor_vert;             // a_position; u_color, u_pointSize
extern const char* const ktPositionColorLengthTexture_vert;  // a_position, a_texcoord, a_color
extern const char* const kt3D_PositionTex_vert;              // a_position, a_texCoord; y flipped

// Fragment shaders.
extern const char* const ktPositionTextureColor_frag;           // colour times texture
extern const char* const ktPositionTextureColorAlphaTest_frag;  // discards at or below KT_alpha_value
extern const char* const ktPositionColor_frag;                  // vertex colour
extern const char* const ktPositionTexture_frag;                // texture
extern const char* const ktPositionTexture_uColor_frag;         // texture times u_color
extern const char* const ktPositionTextureA8Color_frag;         // colour with the texture's alpha
extern const char* const ktPositionColorLengthTexture_frag;     // a disc of radius 1 in texture space
extern const char* const ktLabelDistanceFieldNormal_frag;       // u_textColor
extern const char* const ktLabelDistanceFieldGlow_frag;         // u_effectColor, u_textColor
extern const char* const ktLabelNormal_frag;                    // u_textColor
extern const char* const ktLabelOutline_frag;                   // u_effectColor, u_textColor
extern const char* const kt3D_Color_frag;                       // u_color
extern const char* const kt3D_ColorTex_frag;                    // texture times u_color

} // namespace kite
