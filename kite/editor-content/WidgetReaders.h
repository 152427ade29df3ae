#pragma once
// The property readers of the widget kinds in newer layout files, one per
// kind, chosen by the widget's class name ("Button" is read by
// "ButtonReader"). Each applies the common keys of WidgetReader first, then
// its kind's keys, then the colour keys. Texture keys (those ending in
// "Data") are resource dictionaries: {"resourceType": 0 an image file beside
// the layout file, 1 a sprite frame, "path": the name}.
//
// Each reader is handed only widgets of its own kind (the reader is chosen by
// the widget's class name); a widget of another kind gets the common keys
// only. Every reader class has one instance, made on first use and never
// destroyed; `createInstance` is its object-factory creator.

#include "kite/editor-content/WidgetReader.h"

namespace kitestudio {

#define KITESTUDIO_WIDGET_READER(Reader, Base)                                                                  \
    class Reader : public Base {                                                                                \
    public:                                                                                                     \
        static Reader* getInstance();                                                                           \
        static kite::Ref* createInstance();                                                                     \
        void setPropsFromJsonDictionary(kite::ui::Widget* widget, const rapidjson::Value& options) override;    \
                                                                                                                \
    protected:                                                                                                  \
        Reader() = default;                                                                                     \
    }

// Nine-slice flag, the normal, pressed and disabled textures, cap insets and
// nine-slice size, title text, colour, font size and font.
KITESTUDIO_WIDGET_READER(ButtonReader, WidgetReader);
// The five textures (the selected state is not read).
KITESTUDIO_WIDGET_READER(CheckBoxReader, WidgetReader);
// The texture, nine-slice flag, size and cap insets.
KITESTUDIO_WIDGET_READER(ImageViewReader, WidgetReader);
// Touch scaling, font size, text, text area and alignments; the font is
// always "fonts/default.ttf".
KITESTUDIO_WIDGET_READER(TextReader, WidgetReader);
// The string, character map image (an image file only), item size and first
// character, applied only when all of them are given.
KITESTUDIO_WIDGET_READER(TextAtlasReader, WidgetReader);
// The font file (an image-file resource only) and the text.
KITESTUDIO_WIDGET_READER(TextBMFontReader, WidgetReader);
// Nine-slice flag, percent, bar, ball and progress textures.
KITESTUDIO_WIDGET_READER(SliderReader, WidgetReader);
// The texture, nine-slice flag, cap insets and size, direction and percent.
KITESTUDIO_WIDGET_READER(LoadingBarReader, WidgetReader);
// Size, clipping, background colours (solid or gradient), opacity and
// image, layout type, and the background image colour (black where a
// component is missing).
KITESTUDIO_WIDGET_READER(LayoutReader, WidgetReader);
// Place holder, text, font, touch size; the maximum length and the
// password character only when they are enabled.
KITESTUDIO_WIDGET_READER(TextFieldReader, WidgetReader);
// The layout keys, then the inner container size, scroll direction and
// bounce, then the colour keys once more.
KITESTUDIO_WIDGET_READER(ScrollViewReader, LayoutReader);
// The layout keys alone.
KITESTUDIO_WIDGET_READER(PageViewReader, LayoutReader);
// The scroll view keys, then the direction again (a list takes vertical or
// horizontal only), the gravity and the margin between items.
KITESTUDIO_WIDGET_READER(ListViewReader, ScrollViewReader);

#undef KITESTUDIO_WIDGET_READER

} // namespace kitestudio
