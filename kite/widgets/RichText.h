#pragma once
// Rich text: a widget that lays out a sequence of elements (coloured text
// runs in a system or TrueType font, images, and nodes the caller supplies)
// into lines. With the content size ignored (the default) everything sits on
// one line of natural width; otherwise the elements wrap into the widget's
// custom width, a text run being split between characters where it
// overflows, and a line feed in a run ending the line. Each element becomes renderer nodes (labels, sprites or the
// caller's node) in one container node, the widget's only protected child.
// Layout is lazy: element changes mark the text dirty and the next visit of
// an enabled widget (or formatText) rebuilds every renderer.

#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/widgets/Widget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kite {

class LineMeasure;
class Node;

namespace ui {

// One element of a rich text: its kind, a tag, and the colour and opacity it
// is drawn with.
class RichElement : public Ref {
public:
    enum class Type { TEXT = 0, IMAGE = 1, CUSTOM = 2 };

    RichElement() = default;
    ~RichElement() override = default;

    bool init(int tag, const Color3B& color, uint8_t opacity);

    Type getType() const { return _type; }
    int getTag() const { return _tag; }
    const Color3B& getColor() const { return _color; }
    uint8_t getOpacity() const { return _opacity; }

protected:
    Type _type = Type::TEXT;
    int _tag = 0;
    Color3B _color = Color3B(0, 0, 0);
    uint8_t _opacity = 0;
};

// A run of text in a font: a TrueType font when the font name is an existing
// file, else a system font. A text longer than a label takes
// (Label::kMaxTextBytes) is refused with a logged error: the element shows
// nothing.
class RichElementText : public RichElement {
public:
    static RichElementText* create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                   const std::string& fontName, float fontSize);

    RichElementText() { _type = Type::TEXT; }

    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
              const std::string& fontName, float fontSize);

    const std::string& getText() const { return _text; }
    const std::string& getFontName() const { return _fontName; }
    float getFontSize() const { return _fontSize; }

protected:
    std::string _text;
    std::string _fontName;
    float _fontSize = 0.0f;
};

// An image file, shown as a sprite.
class RichElementImage : public RichElement {
public:
    static RichElementImage* create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);

    RichElementImage() { _type = Type::IMAGE; }

    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);

    const std::string& getFilePath() const { return _filePath; }

protected:
    std::string _filePath;
    Rect _textureRect;  // kept for the element's users; the layout ignores it
};

// A node of the caller's, retained while the element lives. The node is
// placed as it is; it can be in one rich text at a time.
class RichElementCustomNode : public RichElement {
public:
    static RichElementCustomNode* create(int tag, const Color3B& color, uint8_t opacity, Node* customNode);

    RichElementCustomNode() { _type = Type::CUSTOM; }
    ~RichElementCustomNode() override;

    bool init(int tag, const Color3B& color, uint8_t opacity, Node* customNode);

    Node* getCustomNode() const { return _customNode; }

protected:
    Node* _customNode = nullptr;
};

class RichText : public Widget {
public:
    static RichText* create();

    RichText();
    ~RichText() override;

    std::string getDescription() const override { return "RichText"; }

    // Element changes mark the text dirty. An index out of range, or a null
    // element, is refused with an error in the log.
    void insertElement(RichElement* element, int index);
    void pushBackElement(RichElement* element);
    void removeElement(int index);
    void removeElement(RichElement* element);
    const Vector<RichElement*>& getElements() const { return _richElements; }

    // The gap between wrapped lines; it takes effect at the next layout.
    void setVerticalSpace(float space) { _verticalSpace = space; }
    float getVerticalSpace() const { return _verticalSpace; }

    // Rebuilds the renderers when the text is dirty.
    // Most elements a rich text lays out: with more it is refused whole
    // (one logged error each time it is formatted) and shows nothing, as
    // each element costs a renderer of its own.
    static constexpr ssize_t kMaxElements = 2048;
    void formatText();

    void ignoreContentAdaptWithSize(bool ignore) override;
    void setAnchorPoint(const Vec2& point) override;
    const Size& getVirtualRendererSize() const override;
    // Only an enabled rich text is laid out and drawn.
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Widget::visit;

    // The node that holds every renderer.
    Node* getElementRenderersContainer() const { return _elementRenderersContainer; }

protected:
    void initRenderer() override;

    // The wrapping rules: a text run split where it overflows the line, and
    // a node (image or custom) that goes to a fresh line when it does not fit.
    // Its cuts are measured with `measure` (the run's font).
    void handleTextRenderer(const std::string& text, const LineMeasure& measure, const std::string& fontName,
                            float fontSize, const Color3B& color, uint8_t opacity);
    // One line of a run (no line feed in it), its cuts measured with
    // `measure` (the run's font); false when a label cannot be made.
    bool wrapTextLine(const std::string& text, const LineMeasure& measure, const std::string& fontName,
                      float fontSize, const Color3B& color, uint8_t opacity);
    void handleCustomRenderer(Node* renderer);
    void formatRenderers();
    void addNewLine();
    void pushToContainer(Node* renderer);

    // A line being built: its renderers, or for a blank line (a line feed
    // on an empty line) none and the height of the run's font.
    struct Line {
        Vector<Node*> renderers;
        float blankHeight = 0.0f;
        bool blank = false;
    };

    bool _formatTextDirty = true;
    Vector<RichElement*> _richElements;
    // The lines being built; exists only during formatText.
    std::vector<Line> _elementRenders;
    float _leftSpaceWidth = 0.0f;
    float _verticalSpace = 0.0f;
    Node* _elementRenderersContainer = nullptr;  // protected child
};

} // namespace ui
} // namespace kite
