#pragma once
// A text shown from a character-map image, one quad per byte of the text,
// drawn by the atlas node itself (no font atlas). The director's statistics
// overlay is made of these.

#include "kite/scene/AtlasNode.h"
#include "kite/text/LabelProtocol.h"

#include <string>

namespace kite {

class LabelAtlas : public AtlasNode, public LabelProtocol {
public:
    // An empty label.
    static LabelAtlas* create();
    // Null when the image cannot be loaded or a cell size is not positive.
    static LabelAtlas* create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                              int startCharMap);
    // From a character-map property list; always a label (empty when the
    // list or its image cannot be read).
    static LabelAtlas* create(const std::string& text, const std::string& fntFile);

    bool initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap);
    bool initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight,
                        int startCharMap);
    bool initWithString(const std::string& text, const std::string& fntFile);

    void setString(const std::string& text) override;
    const std::string& getString() const override { return _string; }

    void updateAtlasValues() override;
    void updateColor() override;
    // "<LabelAtlas | Tag = %d, Label = '%s'>"
    std::string getDescription() const override;

protected:
    LabelAtlas() = default;

    std::string _string;
    char _mapStartChar = 0;
};

} // namespace kite
