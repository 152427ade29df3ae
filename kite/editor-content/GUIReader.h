#pragma once
// Layout files exported by the visual editor, loaded into widget trees.
//
// GUIReader is the one entry point: widgetFromJsonFile reads a JSON layout
// file and returns its root widget (autoreleased) or null. The file's
// "version" string picks the property reader of its generation: older files
// (no version, or a version number up to 249) are read by
// WidgetPropertiesReader0250, which makes and dresses each widget itself;
// newer ones by WidgetPropertiesReader0300, which makes widgets through the
// object factory and hands their options to the per-kind widget readers.
//
// A hostile file never crashes the load: the JSON parse is bounded in depth
// and size, every value is taken through the typed accessor, values outside
// the range of an enumeration are logged and left out, and a file with more
// widgets than any screen has is cut short with a logged error. Whatever was
// read up to a fault is returned. Main thread only, one load at a time (the
// widget readers read the file path of the load in progress).

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Value.h"
#include "kite/widgets/Widget.h"

#include <rapidjson/document.h>

#include <map>
#include <string>

namespace kitestudio {

class WidgetReaderProtocol;

class GUIReader : public kite::Ref {
public:
    // Largest layout file read (after any gzip unwrapping), checked before it
    // is read, as for armature files.
    static constexpr size_t kMaxLayoutFileBytes = 32u * 1024u * 1024u;

    // A handler for the custom properties of a widget class of the game's own.
    using SEL_ParseEvent = void (kite::Ref::*)(const std::string& className, kite::Ref* widget,
                                                const rapidjson::Value& customOptions);

    // The reader; the first call makes it and registers the widget and reader
    // classes with the object factory.
    static GUIReader* getInstance();
    // Deletes the reader; the next getInstance makes a new one.
    static void destroyInstance();

    // The root widget of the layout file, autoreleased, or null.
    kite::ui::Widget* widgetFromJsonFile(const char* fileName);

    // The directory of the file being (or last) loaded, with its trailing
    // "/", or empty.
    const std::string& getFilePath() const { return _filePath; }

    // The editor version "a.b.c.d" as a number (a*1000 + b*100 + c*10 + d);
    // 0 for a string shorter than 7 characters.
    int getVersionInteger(const char* str);

    // Records the design size of a file under "<fileName>width" and
    // "<fileName>height".
    void recordDesignSize(const char* fileName, const kite::Size& size);
    const kite::ValueMap& getDesignSizes() const { return _fileDesignSizes; }

    // The custom-property handler registered for a class, or false.
    bool findCustomPropertyHandler(const std::string& className, kite::Ref*& object, SEL_ParseEvent& callback) const;

private:
    GUIReader();
    ~GUIReader() override;

    std::string _filePath;
    kite::ValueMap _fileDesignSizes;
    std::map<std::string, kite::Ref*> _mapObject;
    std::map<std::string, SEL_ParseEvent> _mapParseSelector;
};

// The reader of one file generation; made for one load.
class WidgetPropertiesReader : public kite::Ref {
public:
    // Widgets one layout file may hold; the nodes past it are dropped.
    static constexpr int kMaxWidgets = 20000;

    virtual kite::ui::Widget* createWidgetFromDocument(const rapidjson::Value& dic, const char* fullPath,
                                                       const char* fileName) = 0;
    virtual kite::ui::Widget* widgetFromDictionary(const rapidjson::Value& dic) = 0;
    virtual void applyReaderProps(WidgetReaderProtocol* reader, kite::ui::Widget* widget,
                                  const rapidjson::Value& options) = 0;
    virtual void applyCustomProps(const std::string& classType, kite::ui::Widget* widget,
                                  const rapidjson::Value& customOptions) = 0;

protected:
    // The steps both generations share: sprite sheets, design size, the root
    // and its size, the timeline actions.
    kite::ui::Widget* readDocument(const rapidjson::Value& dic, const char* fullPath, const char* fileName);
    // Counts one more widget node; false (logged once) past kMaxWidgets.
    bool admitWidget();

    std::string _filePath;
    std::string _fileName;  // the layout file as it was asked for, for errors
    int _widgetCount = 0;
    bool _tooMany = false;
};

class WidgetPropertiesReader0250 : public WidgetPropertiesReader {
public:
    kite::ui::Widget* createWidgetFromDocument(const rapidjson::Value& dic, const char* fullPath,
                                               const char* fileName) override;
    kite::ui::Widget* widgetFromDictionary(const rapidjson::Value& dic) override;
    void applyReaderProps(WidgetReaderProtocol*, kite::ui::Widget*, const rapidjson::Value&) override {}
    void applyCustomProps(const std::string&, kite::ui::Widget*, const rapidjson::Value&) override {}

    virtual void setWidgetProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setColorProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setButtonProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setCheckBoxProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setImageViewProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setTextProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setTextAtlasProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setTextBMFontProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setLoadingBarProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setSliderProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setTextFieldProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setLayoutProps(kite::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setScrollViewProps(kite::ui::Widget* widget, const rapidjson::Value& options);

private:
    // An image key of `options`: a sprite-frame name as written when the
    // widget uses merged textures, else the file under the layout's
    // directory; a missing or empty name stays empty.
    std::string imageName(const rapidjson::Value& options, const char* key, bool merged) const;
};

class WidgetPropertiesReader0300 : public WidgetPropertiesReader {
public:
    kite::ui::Widget* createWidgetFromDocument(const rapidjson::Value& dic, const char* fullPath,
                                               const char* fileName) override;
    kite::ui::Widget* widgetFromDictionary(const rapidjson::Value& dic) override;
    void applyReaderProps(WidgetReaderProtocol* reader, kite::ui::Widget* widget,
                          const rapidjson::Value& options) override;
    void applyCustomProps(const std::string& classType, kite::ui::Widget* widget,
                          const rapidjson::Value& customOptions) override;
};

} // namespace kitestudio
