#pragma once
// The reader's text styles (size, family, alignment, theme), the styles panel with the brightness slider, and
// the theme applied to the reader's own chrome (the page's background, the scroll indicator, the bars). Every
// change is stored at once and handed to the article page through its entry points, so the page restyles in
// place (no reload; the page keeps its reading position).
//
// Main thread; one to a reader, which it never outlives.
#include <QString>

#include <memory>

class MGNTextStylesView;
class Reader;
namespace ui {
class ImageView;
}

class ReaderStyles {
public:
    explicit ReaderStyles(Reader& reader);
    ~ReaderStyles();

    // The panel, from the bottom on phones and in a popover on tablets; the sheet the controls opened closes.
    void openTextStyles();
    void closeTextStyles();
    // The panel goes (the popover's close, or the end of the phone's slide).
    void closeTextStylesAction();
    void brightnessSliderChanged();
    void decreaseFontSize();
    void increaseFontSize();
    void setFontSize(int size);
    void toggleFont();
    void toggleAlign();
    void toggleTheme();
    // The theme on the page background, scroll indicator, toolbar and page bar, for the view being loaded.
    void setTextBgColor();
    // The theme on the bars for the selected view.
    void setToolbarStyle();

    // The panel while it is open; null otherwise.
    std::shared_ptr<MGNTextStylesView> textStylesView() const;
    std::shared_ptr<ui::ImageView> textBg() const;

private:
    // Flips a two-valued style, names the new value in a toast and tells the page.
    void toggleStyle(const QString& key, const QString& entryPoint, const QString& offName, const QString& onName);

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
