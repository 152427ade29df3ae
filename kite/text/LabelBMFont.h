/*
 * Declares a text node whose string, alignment, width and blending are held by one inner label,
 * while the node itself stores just the font file name and a copied size. A caller either creates
 * it with a font file or starts empty and calls initWithString, then changes it through the
 * forwarding setters.
 */
#pragma once
// The older bitmap-font label: a node owning an inner Label made for a
// bitmap font, forwarding to it.

#include "kite/foundation/FontDefinition.h"
#include "kite/text/LabelProtocol.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <string>

namespace kite {

class Label;
class Sprite;

class LabelBMFont : public Node, public LabelProtocol, public BlendProtocol {
public:
    static LabelBMFont* create();
    // Null when the font cannot be loaded.
    static LabelBMFont* create(const std::string& text, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    LabelBMFont();

    // Returns false when the font cannot be loaded, leaving the text as it was.
    bool initWithString(const std::string& text, const std::string& fntFile, float width = 0,
                        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    void setString(const std::string& text) override;
    const std::string& getString() const override;
    virtual void setAlignment(TextHAlignment alignment);
    virtual void setWidth(float width);
    virtual void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    virtual Sprite* getLetter(int index);

    void setFntFile(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getFntFile() const { return _fntFile; }
    // A font set directly on this label does not reach _fntFile, so getFntFile would go on giving
    // the earlier name.
    Label* getLabel() const { return _label; }

    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override;
    void setColor(const Color3B& color) override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    // "<LabelBMFont | Tag = %d, Label = '%s'>"
    std::string getDescription() const override;

private:
    void takeSize();

    // Compared by setFntFile to skip reloading the same font.
    std::string _fntFile;
    // A plain pointer without a retain of its own, used unchecked by the forwarding methods, so
    // the child has to stay attached as long as this node lives.
    Label* _label;  // the only child
};

} // namespace kite
