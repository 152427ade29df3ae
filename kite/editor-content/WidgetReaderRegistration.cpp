#include "kite/editor-content/ObjectFactory.h"

namespace kitestudio {

// The readers enter themselves here, in the order ButtonReader,
// CheckBoxReader, SliderReader, ImageViewReader, LoadingBarReader,
// TextAtlasReader, TextReader, TextBMFontReader, TextFieldReader,
// LayoutReader, PageViewReader, ScrollViewReader, ListViewReader, and
// WidgetReader last.
void registerWidgetReaderTypes()
{
}

} // namespace kitestudio
