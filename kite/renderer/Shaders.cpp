/*
 * Holds the GLSL text of the built-in programs, one complete stage per constant. A vertex source
 * can be linked with a fragment source only if it writes each varying the other reads, under the
 * same spelling: v_fragmentColor and v_texCoord, v_color and v_texcoord, or TextureCoordOut. The
 * KT_ matrices and KT_Texture0 are used without a declaration, so these strings do not compile
 * until the built-in declarations stand in front of them. The GL_ES branches add precision
 * qualifiers for the embedded dialect.
 */
#include "kite/renderer/Shaders.h"

namespace kite {

// ---- vertex shaders ---------------------------------------------------------

const char* const ktPositionTextureColor_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// For vertices already moved into world space.
const char* const ktPositionTextureColor_noMVP_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = KT_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Writes no v_texCoord, so it suits ktPositionColor_frag and not a fragment shader that samples a
// texture.
const char* const ktPositionColor_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif

void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

// Writes no v_fragmentColor: a tint has to come from a uniform, as in
// ktPositionTexture_uColor_frag.
const char* const ktPositionTexture_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

#ifdef GL_ES
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Copies one uniform colour into the varying for each vertex, which lets ktPositionColor_frag
// serve both flat and per-vertex colouring. gl_PointSize matters only when points are drawn.
const char* const ktPosition_uColor_vert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif

void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// The attribute is a_texcoord with a small c, so a lookup of a_texCoord does not find it. Colour
// is premultiplied here: (1, 0.5, 0) with alpha 0.5 leaves as (0.5, 0.25, 0) with alpha 0.5.
const char* const ktPositionColorLengthTexture_vert = R"(
#ifdef GL_ES
attribute mediump vec4 a_position;
attribute mediump vec2 a_texcoord;
attribute mediump vec4 a_color;

varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;

varying vec4 v_color;
varying vec2 v_texcoord;
#endif

void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texcoord;

    gl_Position = KT_MVPMatrix * a_position;
}
)";

// The second coordinate is mirrored, so 0.25 becomes 0.75.
const char* const kt3D_PositionTex_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying vec2 TextureCoordOut;

void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// ---- fragment shaders -------------------------------------------------------

const char* const ktPositionTextureColor_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_FragColor = v_fragmentColor * texture2D(KT_Texture0, v_texCoord);
}
)";

// The test looks at the texture's alpha before the vertex colour is applied, so fading a sprite
// does not change which fragments survive. With a threshold of 0.5, a texel of alpha 0.5 is
// dropped and one of 0.6 is kept even under a vertex alpha of 0.1.
const char* const ktPositionTextureColorAlphaTest_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform float KT_alpha_value;

void main()
{
    vec4 texColor = texture2D(KT_Texture0, v_texCoord);

    // Fragments at or below the threshold are dropped.
    if (texColor.a <= KT_alpha_value)
        discard;

    gl_FragColor = texColor * v_fragmentColor;
}
)";

// Also the partner of ktPosition_uColor_vert, since the colour arrives in the same varying.
const char* const ktPositionColor_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;

void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

const char* const ktPositionTexture_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec2 v_texCoord;

void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord);
}
)";

// The uniform scales alpha along with colour, so with a premultiplied texture a fade has to lower
// all four components of u_color.
const char* const ktPositionTexture_uColor_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

uniform vec4 u_color;

varying vec2 v_texCoord;

void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord) * u_color;
}
)";

// Takes only alpha from the texture. An alpha-only texture samples as black, so multiplying its
// colour in would blacken the result.
const char* const ktPositionTextureA8Color_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb,
                        v_fragmentColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

// The step gives 1 inside the disc and 0 outside: (0.5, 0.5) has length 0.71 and keeps its colour,
// (1, 1) has length 1.41 and becomes all zeros. Nothing is discarded; zeros add nothing under
// premultiplied blending.
const char* const ktPositionColorLengthTexture_frag = R"(
#ifdef GL_ES
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
varying vec4 v_color;
varying vec2 v_texcoord;
#endif

void main()
{
    // A disc of radius 1 in texture-coordinate space.
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

// The texture's alpha is a distance, with the glyph's edge at 0.5. The smoothstep turns 0.46 into
// 0, 0.5 into one half and 0.54 into 1, a narrow soft edge.
const char* const ktLabelDistanceFieldNormal_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(KT_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";

// The square root carries the glow outwards to a distance value of 0.25, where mu reaches 0. At
// 0.36 alpha is 0 and mu about 0.1, so the pixel shows u_effectColor at about a tenth of its
// opacity.
const char* const ktLabelDistanceFieldGlow_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(KT_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist);
    // The glow fades out away from the glyph's edge.
    float mu = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, mu) * color.a);
}
)";

// Glyph coverage scales alpha alone and leaves the colour unmultiplied, unlike a premultiplied
// texture.
const char* const ktLabelNormal_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_textColor;

void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb,
                                          u_textColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

// The outline channel has to cover the glyph's body too, because a texel with red 0 is discarded
// whatever its alpha. Font alpha mixes the two colours: 0.25 gives one quarter text colour and
// three quarters outline colour.
const char* const ktLabelOutline_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    // The glyph is in the alpha channel, its outline in the red channel.
    vec4 texel = texture2D(KT_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (outlineAlpha > 0.0) {
        vec4 color = u_textColor * fontAlpha + u_effectColor * (1.0 - fontAlpha);
        gl_FragColor = v_fragmentColor * vec4(color.rgb, max(fontAlpha, outlineAlpha) * color.a);
    } else {
        discard;
    }
}
)";

const char* const kt3D_Color_frag = R"(
#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
varying lowp vec4 DestinationColor;
#else
varying vec2 TextureCoordOut;
varying vec4 DestinationColor;
#endif
uniform vec4 u_color;

void main()
{
    gl_FragColor = u_color;
}
)";

// Expects coordinates already mirrored by kt3D_PositionTex_vert.
const char* const kt3D_ColorTex_frag = R"(
#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
varying lowp vec4 DestinationColor;
#else
varying vec2 TextureCoordOut;
varying vec4 DestinationColor;
#endif
uniform vec4 u_color;

void main()
{
    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * u_color;
}
)";

} // namespace kite
