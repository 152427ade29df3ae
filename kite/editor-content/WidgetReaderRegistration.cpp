#include "kite/editor-content/ObjectFactory.h"
#include "kite/editor-content/WidgetReaders.h"

namespace kitestudio {

// The readers enter themselves here, in the order ButtonReader,
// CheckBoxReader, SliderReader, ImageViewReader, LoadingBarReader,
// TextAtlasReader, TextReader, TextBMFontReader, TextFieldReader,
// LayoutReader, PageViewReader, ScrollViewReader, ListViewReader, and
// WidgetReader last. Making a record with a name enters it.
void registerWidgetReaderTypes()
{
    ObjectFactory::TInfo("ButtonReader", &ButtonReader::createInstance);
    ObjectFactory::TInfo("CheckBoxReader", &CheckBoxReader::createInstance);
    ObjectFactory::TInfo("SliderReader", &SliderReader::createInstance);
    ObjectFactory::TInfo("ImageViewReader", &ImageViewReader::createInstance);
    ObjectFactory::TInfo("LoadingBarReader", &LoadingBarReader::createInstance);
    ObjectFactory::TInfo("TextAtlasReader", &TextAtlasReader::createInstance);
    ObjectFactory::TInfo("TextReader", &TextReader::createInstance);
    ObjectFactory::TInfo("TextBMFontReader", &TextBMFontReader::createInstance);
    ObjectFactory::TInfo("TextFieldReader", &TextFieldReader::createInstance);
    ObjectFactory::TInfo("LayoutReader", &LayoutReader::createInstance);
    ObjectFactory::TInfo("PageViewReader", &PageViewReader::createInstance);
    ObjectFactory::TInfo("ScrollViewReader", &ScrollViewReader::createInstance);
    ObjectFactory::TInfo("ListViewReader", &ListViewReader::createInstance);
    ObjectFactory::TInfo("WidgetReader", &WidgetReader::createInstance);
}

} // namespace kitestudio
