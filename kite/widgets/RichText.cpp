#include "kite/widgets/RichText.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/StringUtils.h"
#include "kite/text/Label.h"
#include "kite/text/LineMeasure.h"
#include "kite/scene/Node.h"
#include "kite/scene/Sprite.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace kite::ui {

namespace {

constexpr int kContainerZ = 0;
constexpr int kContainerTag = -1;
constexpr int kRendererZ = 1;
// How many letters of a long run are measured to split it at a line's end.
constexpr size_t kMeasuredLetters = 1024;

// A TrueType label when the font name is an existing file, else a
// system-font label; null when neither can be made.
Label* makeLabel(const std::string& text, const std::string& fontName, float fontSize)
{
    FileUtils* files = FileUtils::getInstance();
    if (files != nullptr && files->isFileExist(fontName)) {
        return Label::createWithTTF(text, fontName, fontSize, Size(0.0f, 0.0f), TextHAlignment::LEFT,
                                    TextVAlignment::TOP);
    }
    return Label::createWithSystemFont(text, fontName, fontSize, Size(0.0f, 0.0f), TextHAlignment::LEFT,
                                       TextVAlignment::TOP);
}

// text[at...] up to the start of its character number `letters` (all of it
// when it has fewer), as StringUtils::getUTF8CharOffset cuts a string.
std::string headOf(const std::string& text, size_t at, size_t letters)
{
    size_t seen = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (!StringUtils::isUTF8ContinuationByte(static_cast<unsigned char>(text[i]))) {
            if (seen == letters) {
                return text.substr(at, i - at);
            }
            ++seen;
        }
    }
    return text.substr(at);
}

// The number of letters of the longest head of text[at...], of at most
// `letters` letters, that `measure` finds no wider than `room`; `least` when
// none longer fits. A head that overflows is shortened a letter, then two,
// four, ... letters at a time, and the edge between the last head that
// overflowed and the first that fits is halved down to the letter: a head
// that overflows by a letter or two costs as many measures.
size_t fittingHead(const std::string& text, size_t at, size_t letters, float room, const LineMeasure& measure,
                   size_t least)
{
    auto fits = [&](size_t n) { return measure.width(headOf(text, at, n)) <= room; };
    if (letters <= least || fits(letters)) {
        return letters;
    }
    size_t over = letters;  // the shortest head known to overflow
    size_t fitting = least;
    for (size_t step = 1; over > least + 1; step *= 2) {
        const size_t tried = over - least > step ? over - step : least;
        if (tried == least) {
            break;
        }
        if (fits(tried)) {
            fitting = tried;
            break;
        }
        over = tried;
    }
    while (over - fitting > 1) {
        const size_t middle = fitting + (over - fitting) / 2;
        if (fits(middle)) {
            fitting = middle;
        } else {
            over = middle;
        }
    }
    return fitting;
}

void colour(Node* renderer, const Color3B& color, uint8_t opacity)
{
    renderer->setColor(color);
    renderer->setOpacity(opacity);
}

} // namespace

// ---- elements ----

bool RichElement::init(int tag, const Color3B& color, uint8_t opacity)
{
    _tag = tag;
    _color = color;
    _opacity = opacity;
    return true;
}

RichElementText* RichElementText::create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                         const std::string& fontName, float fontSize)
{
    return createInitialised<RichElementText>(tag, color, opacity, text, fontName, fontSize);
}

bool RichElementText::init(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                           const std::string& fontName, float fontSize)
{
    if (!RichElement::init(tag, color, opacity)) {
        return false;
    }
    if (text.size() > Label::kMaxTextBytes) {
        cpp_log("error", "RichElementText: a text of %zu bytes is above %zu and is not shown\n", text.size(),
                Label::kMaxTextBytes);
        _text.clear();
    } else {
        _text = text;
    }
    _fontName = fontName;
    _fontSize = fontSize;
    return true;
}

RichElementImage* RichElementImage::create(int tag, const Color3B& color, uint8_t opacity,
                                           const std::string& filePath)
{
    return createInitialised<RichElementImage>(tag, color, opacity, filePath);
}

bool RichElementImage::init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    if (!RichElement::init(tag, color, opacity)) {
        return false;
    }
    _filePath = filePath;
    return true;
}

RichElementCustomNode* RichElementCustomNode::create(int tag, const Color3B& color, uint8_t opacity,
                                                     Node* customNode)
{
    return createInitialised<RichElementCustomNode>(tag, color, opacity, customNode);
}

RichElementCustomNode::~RichElementCustomNode()
{
    if (_customNode != nullptr) {
        _customNode->release();
    }
}

bool RichElementCustomNode::init(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    if (!RichElement::init(tag, color, opacity)) {
        return false;
    }
    setRetained(_customNode, customNode);
    return true;
}

// ---- rich text ----

RichText::RichText() = default;

RichText::~RichText() = default;

RichText* RichText::create()
{
    return createInitialised<RichText>();
}

void RichText::initRenderer()
{
    _elementRenderersContainer = Node::create();
    _elementRenderersContainer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_elementRenderersContainer, kContainerZ, kContainerTag);
}

void RichText::insertElement(RichElement* element, int index)
{
    if (element == nullptr || index < 0 || index > _richElements.size()) {
        cpp_log("error", "RichText::insertElement: %s at index %d (%zd elements)\n",
                element != nullptr ? "element" : "null element", index, _richElements.size());
        return;
    }
    _richElements.insert(index, element);
    _formatTextDirty = true;
}

void RichText::pushBackElement(RichElement* element)
{
    if (element == nullptr) {
        cpp_log("error", "RichText::pushBackElement: null element\n");
        return;
    }
    _richElements.pushBack(element);
    _formatTextDirty = true;
}

void RichText::removeElement(int index)
{
    if (index < 0 || index >= _richElements.size()) {
        cpp_log("error", "RichText::removeElement: index %d out of range (%zd elements)\n", index,
                _richElements.size());
        return;
    }
    _richElements.erase(index);
    _formatTextDirty = true;
}

void RichText::removeElement(RichElement* element)
{
    _richElements.eraseObject(element);
    _formatTextDirty = true;
}

void RichText::ignoreContentAdaptWithSize(bool ignore)
{
    if (_ignoreSize == ignore) {
        return;
    }
    _formatTextDirty = true;
    Widget::ignoreContentAdaptWithSize(ignore);
}

void RichText::setAnchorPoint(const Vec2& point)
{
    Widget::setAnchorPoint(point);
    _elementRenderersContainer->setAnchorPoint(point);
}

const Size& RichText::getVirtualRendererSize() const
{
    return _elementRenderersContainer->getContentSize();
}

void RichText::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_enabled) {
        return;
    }
    formatText();
    Widget::visit(renderer, parentTransform, parentTransformUpdated);
}

void RichText::addNewLine()
{
    _leftSpaceWidth = _customSize.width;
    _elementRenders.emplace_back();
}

void RichText::pushToContainer(Node* renderer)
{
    if (_elementRenders.empty()) {
        return;
    }
    _elementRenders.back().renderers.pushBack(renderer);
}

void RichText::formatText()
{
    if (!_formatTextDirty) {
        return;
    }
    _elementRenderersContainer->removeAllChildren();
    _elementRenders.clear();
    if (_richElements.size() > kMaxElements) {
        cpp_log("error", "RichText: %zd elements are above %zd; nothing is shown\n", _richElements.size(),
                kMaxElements);
        addNewLine();
        formatRenderers();
        _formatTextDirty = false;
        return;
    }
    addNewLine();
    if (_ignoreSize) {
        for (RichElement* element : _richElements) {
            Node* renderer = nullptr;
            switch (element->getType()) {
            case RichElement::Type::CUSTOM:
                if (auto* custom = dynamic_cast<RichElementCustomNode*>(element)) {
                    renderer = custom->getCustomNode();
                }
                break;
            case RichElement::Type::IMAGE:
                if (auto* image = dynamic_cast<RichElementImage*>(element)) {
                    renderer = Sprite::create(image->getFilePath());
                }
                break;
            case RichElement::Type::TEXT:
                if (auto* text = dynamic_cast<RichElementText*>(element)) {
                    renderer = makeLabel(text->getText(), text->getFontName(), text->getFontSize());
                }
                break;
            }
            if (renderer == nullptr) {
                continue;
            }
            colour(renderer, element->getColor(), element->getOpacity());
            pushToContainer(renderer);
        }
    } else {
        // One measure a font and size for the whole layout: it holds the
        // font's glyph atlas, which runs that make no label would otherwise
        // build and drop each time. Sizes are told apart as the measure
        // holds them (whole, NaN as 0), never by the raw float: NaN has no
        // place in an ordering.
        std::map<std::pair<std::string, int>, std::unique_ptr<LineMeasure>> measures;
        for (RichElement* element : _richElements) {
            switch (element->getType()) {
            case RichElement::Type::CUSTOM: {
                auto* custom = dynamic_cast<RichElementCustomNode*>(element);
                if (Node* node = custom != nullptr ? custom->getCustomNode() : nullptr) {
                    handleCustomRenderer(node);
                }
                break;
            }
            case RichElement::Type::IMAGE: {
                auto* image = dynamic_cast<RichElementImage*>(element);
                if (Sprite* sprite = image != nullptr ? Sprite::create(image->getFilePath()) : nullptr) {
                    handleCustomRenderer(sprite);
                }
                break;
            }
            case RichElement::Type::TEXT:
                if (auto* text = dynamic_cast<RichElementText*>(element)) {
                    std::unique_ptr<LineMeasure>& measure =
                        measures[{text->getFontName(), Label::wholeFontSize(text->getFontSize())}];
                    if (measure == nullptr) {
                        measure = std::make_unique<LineMeasure>(text->getFontName(), text->getFontSize());
                    }
                    handleTextRenderer(text->getText(), *measure, text->getFontName(), text->getFontSize(),
                                       text->getColor(), text->getOpacity());
                }
                break;
            }
        }
    }
    formatRenderers();
    _formatTextDirty = false;
}

void RichText::handleTextRenderer(const std::string& text, const LineMeasure& measure, const std::string& fontName,
                                  float fontSize, const Color3B& color, uint8_t opacity)
{
    // The cuts tried while wrapping are measured from the font's metrics;
    // a label is made only for each piece placed.
    float blankHeight = -1.0f;  // measured at the run's first blank line
    // A line feed ends the line: each text line is wrapped on its own, so no
    // label ever holds more than one line of text.
    size_t start = 0;
    while (true) {
        const size_t lineFeed = text.find('\n', start);
        if (lineFeed == std::string::npos) {
            // The text after the last line feed, or a run without one.
            if (start == 0 || start < text.size()) {
                wrapTextLine(text.substr(start), measure, fontName, fontSize, color, opacity);
            }
            return;
        }
        if (lineFeed > start) {
            if (!wrapTextLine(text.substr(start, lineFeed - start), measure, fontName, fontSize, color, opacity)) {
                return;
            }
        } else if (_elementRenders.back().renderers.empty()) {
            // A line feed on an empty line leaves a blank line of the
            // font's height. It gets no renderer of its own (see
            // formatRenderers): a label for each would make a text of many
            // line feeds cost a whole label per blank line.
            if (!measure.ok()) {
                return;
            }
            if (blankHeight < 0.0f) {
                blankHeight = measure.lineHeight();
            }
            Line& line = _elementRenders.back();
            line.blank = true;
            line.blankHeight = blankHeight;
        }
        addNewLine();
        start = lineFeed + 1;
    }
}

bool RichText::wrapTextLine(const std::string& text, const LineMeasure& measure, const std::string& fontName,
                            float fontSize, const Color3B& color, uint8_t opacity)
{
    // The line is split piece by piece: each pass places the head that fits
    // (by the proportion of the measured width that overflows) and carries
    // the rest to a new line. A rest of more than kMeasuredLetters letters
    // is measured by a head of it: kMeasuredLetters letters on its first
    // line, twice the last line's after it, doubled while they still fit
    // the line. Measuring all of it for every line made a long run cost
    // the square of its length (a 64 KiB run took half a minute).
    // The rest is text[at...]: cut by its offset, never by moving it.
    if (!measure.ok()) {
        return false;
    }
    size_t at = 0;
    size_t count = StringUtils::getUTF8CharCount(text);
    size_t probe = kMeasuredLetters;  // then twice the last line's letters
    while (true) {
        float width = 0.0f;
        size_t measured = count;
        bool whole = true;
        for (size_t letters = probe; count > kMeasuredLetters && letters < count; letters *= 2) {
            const float head = measure.width(headOf(text, at, letters));
            if (head > _leftSpaceWidth) {
                width = head;
                measured = letters;
                whole = false;
                break;
            }
        }
        if (whole) {
            width = measure.width(text.substr(at));
        }
        const float room = _leftSpaceWidth;
        _leftSpaceWidth -= width;
        // A run without width has nothing to split: on a fresh line it stays.
        if (_leftSpaceWidth >= 0.0f || (!(width > 0.0f) && _elementRenders.back().renderers.empty())) {
            Label* label = makeLabel(text.substr(at), fontName, fontSize);
            if (label == nullptr) {
                return false;
            }
            colour(label, color, opacity);
            pushToContainer(label);
            return true;
        }
        const float overstep = -_leftSpaceWidth / width;
        const float fitting = static_cast<float>(measured) * (1.0f - overstep);
        // (A run without width oversteps without end: no head.)
        size_t headLength = fitting > 0.0f ? static_cast<size_t>(fitting) : 0;
        // A first character wider than a whole empty line would give an
        // empty head on every new line: it is placed alone instead.
        if (headLength == 0 && _elementRenders.back().renderers.empty()) {
            headLength = 1;
        }
        headLength = std::min(headLength, count);
        // The proportion assumes letters of even width: where the head's own
        // letters are wider it still overflows, and is shortened until it
        // fits (a first letter on an empty line stays all the same).
        const size_t least = _elementRenders.back().renderers.empty() ? 1 : 0;
        headLength = fittingHead(text, at, headLength, room, measure, least);
        const std::string head = headOf(text, at, headLength);
        if (headLength > 0) {
            if (Label* headLabel = makeLabel(head, fontName, fontSize)) {
                colour(headLabel, color, opacity);
                pushToContainer(headLabel);
            }
        }
        at += head.size();
        count -= headLength;
        probe = std::max<size_t>(2 * headLength, 16);
        addNewLine();
    }
}

void RichText::handleCustomRenderer(Node* renderer)
{
    const float width = renderer->getContentSize().width;
    _leftSpaceWidth -= width;
    if (_leftSpaceWidth < 0.0f) {
        addNewLine();
        pushToContainer(renderer);
        _leftSpaceWidth -= width;
    } else {
        pushToContainer(renderer);
    }
}

void RichText::formatRenderers()
{
    if (_ignoreSize) {
        float width = 0.0f;
        float height = 0.0f;
        const Vector<Node*>& line = _elementRenders.front().renderers;
        for (ssize_t i = 0; i < line.size(); ++i) {
            Node* renderer = line.at(i);
            renderer->setAnchorPoint(Vec2(0.0f, 0.0f));
            renderer->setPosition(width, 0.0f);
            _elementRenderersContainer->addChild(renderer, kRendererZ, static_cast<int>(i));
            const Size& size = renderer->getContentSize();
            width += size.width;
            height = std::max(height, size.height);
        }
        _elementRenderersContainer->setContentSize(Size(width, height));
    } else {
        // Each line's bottom, from the top down.
        std::vector<float> lineYs;
        lineYs.reserve(_elementRenders.size());
        float y = _customSize.height;
        // The lowest blank line and the lowest renderer: a blank line below
        // every renderer gets a plain node of its height, so that the
        // lowest child still marks the bottom of the text (scripts find the
        // height the text takes from it). Other blank lines only move the
        // lines below them down.
        size_t lowestBlank = _elementRenders.size();
        float lowestRenderer = 0.0f;
        bool anyRenderer = false;
        for (size_t j = 0; j < _elementRenders.size(); ++j) {
            const Line& line = _elementRenders[j];
            float height = line.blankHeight;
            for (Node* renderer : line.renderers) {
                height = std::max(height, renderer->getContentSize().height);
            }
            y -= _verticalSpace + height;
            lineYs.push_back(y);
            if (!line.renderers.empty() && (!anyRenderer || y < lowestRenderer)) {
                lowestRenderer = y;
                anyRenderer = true;
            }
            if (line.blank && (lowestBlank == _elementRenders.size() || y < lineYs[lowestBlank])) {
                lowestBlank = j;
            }
        }
        if (lowestBlank < _elementRenders.size() && (!anyRenderer || lineYs[lowestBlank] < lowestRenderer)) {
            Node* blank = Node::create();
            blank->setContentSize(Size(0.0f, _elementRenders[lowestBlank].blankHeight));
            _elementRenders[lowestBlank].renderers.pushBack(blank);
        }
        for (size_t j = 0; j < _elementRenders.size(); ++j) {
            const Vector<Node*>& line = _elementRenders[j].renderers;
            float x = 0.0f;
            for (ssize_t i = 0; i < line.size(); ++i) {
                Node* renderer = line.at(i);
                renderer->setAnchorPoint(Vec2(0.0f, 0.0f));
                renderer->setPosition(x, lineYs[j]);
                _elementRenderersContainer->addChild(renderer, kRendererZ, static_cast<int>(10 * j + i));
                x += renderer->getContentSize().width;
            }
        }
        _elementRenderersContainer->setContentSize(_size);
    }
    _elementRenders.clear();

    const Size size = _ignoreSize ? _elementRenderersContainer->getContentSize() : _customSize;
    updateContentSizeWithTextureSize(size);
    const Size& content = _elementRenderersContainer->getContentSize();
    _elementRenderersContainer->setPosition(content.width * _anchorPoint.x, content.height * _anchorPoint.y);
}

} // namespace kite::ui
