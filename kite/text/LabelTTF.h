/*
 * Declares a text node that keeps no text or font settings of its own: the getters read them from
 * the inner label and the setters write them there. What it adds is a content size copied from
 * that label and a flag telling the next visit to refresh it. Callers create it with a font name
 * and size or with a whole font definition, and may change it at any time afterwards.
 */
#pragma once
// The older system-font label: a node owning an inner Label and forwarding to
// it. A font name containing "fonts/" makes the inner label a TrueType one.

#include "kite/foundation/FontDefinition.h"
#include "kite/text/LabelProtocol.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <string>

namespace kite {

class Label;

class LabelTTF : public Node, public LabelProtocol, public BlendProtocol {
public:
    static LabelTTF* create();
    // The horizontal default is CENTER here but LEFT in initWithString, so leaving the argument
    // out gives different layouts on the two routes.
    static LabelTTF* create(const std::string& text, const std::string& fontName, float fontSize,
                            const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                            TextVAlignment vAlignment = TextVAlignment::TOP);
    static LabelTTF* createWithFontDefinition(const std::string& text, const FontDefinition& textDefinition);

    LabelTTF();

    bool initWithString(const std::string& text, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    // Takes font and layout settings from the definition as a whole, where initWithString sets
    // them one at a time.
    bool initWithStringAndTextDefinition(const std::string& text, const FontDefinition& textDefinition);

    void setString(const std::string& text) override;
    const std::string& getString() const override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    virtual void setFlippedX(bool flippedX);
    virtual void setFlippedY(bool flippedY);

    void setHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getHorizontalAlignment() const;
    void setVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getVerticalAlignment() const;
    void setDimensions(const Size& dimensions);
    const Size& getDimensions() const;
    void setFontSize(float fontSize);
    float getFontSize() const;
    void setFontName(const std::string& fontName);
    const std::string& getFontName() const;

    // The updateTexture argument is ignored in all five of these methods; a change reaches the
    // screen through the normal draw.
    void enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool updateTexture = true);
    void disableShadow(bool updateTexture = true);
    void enableStroke(const Color3B& strokeColor, float strokeSize, bool updateTexture = true);
    void disableStroke(bool updateTexture = true);
    void setFontFillColor(const Color3B& tintColor, bool updateTexture = true);
    void setTextDefinition(const FontDefinition& theDefinition);
    const FontDefinition& getTextDefinition() const;

    // Gives direct access to the inner label. Changes made there do not raise _contentDirty, but
    // getContentSize still sees them.
    Label* getRenderLabel() const { return _renderLabel; }
    bool isContentDirty() const { return _contentDirty; }

    // Refreshes the copied size if needed, then continues with the base traversal.
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    // "<LabelTTF | FontName = %s, FontSize = %f, Label = '%s'>"
    std::string getDescription() const override;

private:
    // Set once in the constructor and used without a null check, so it has to stay attached.
    Label* _renderLabel;  // the only child
    // Raised by the forwarding setters and cleared by visit alone.
    bool _contentDirty = false;
};

} // namespace kite
