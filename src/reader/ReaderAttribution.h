#pragma once
// The attribution header above an item's content: where the item came from (friends' shares, or the tweet it
// was saved from). The base view keeps its width to its superview's, takes its height from the subclass,
// reports size changes, paints its background by the reading style and carries the caret strip (`Carrot`)
// that hangs below its bottom edge into the content. `STWReaderAttributionStyles` gives the header's fonts and
// colours by toolbar style.
//
// The header talks to the screen that shows it through `ReaderAttributionHost` (the reader): the action context,
// the controls, the loaded item, going back, the view to show sheets in. Main thread only.
#include "data/list/Item.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "screens/Styles.h"

#include <QVariantMap>

#include <memory>
#include <optional>

class STWReaderAttribution;
class MGNNavigationController;

class STWReaderAttributionDelegate {
public:
    virtual ~STWReaderAttributionDelegate() = default;
    virtual void readerAttributionSizeDidChange(STWReaderAttribution* attribution) = 0;
};

class ReaderAttributionHost : public STWReaderAttributionDelegate {
public:
    virtual QVariantMap attributionActionContext(const QString& ui) const = 0;
    virtual void updateControls() = 0;
    virtual ItemPtr itemLoaded() const = 0;
    virtual void goBack() = 0;
    virtual ui::View* attributionHostView() = 0;
    // Where sheets (the tweet composer) are presented; null when none.
    virtual ui::ViewController* attributionPresenter() = 0;
};

// The caret strip.
class Carrot : public ui::View {
public:
    explicit Carrot(const ui::Rect& frame = ui::Rect());
    int style() const { return m_style; }
    void setStyle(int style);
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    // "attribution-stretchy-background-light|dark|sepia.png" by toolbar style; none for unknown codes.
    static ui::ImagePtr backgroundImageForStyle(int style);
    QString className() const override { return QStringLiteral("Carrot"); }

private:
    int m_style = 0;
};

class STWReaderAttributionStyles : public STWToolbarStyles {
public:
    static QString styleClassName() { return QStringLiteral("STWReaderAttributionStyles"); }
    // A new object on every call.
    static std::shared_ptr<STWReaderAttributionStyles> stylesForToolbarStyle(int style);
    explicit STWReaderAttributionStyles(int style = 0) : m_style(style) {}
    int style() const { return m_style; }

    // 0 light, 1 dark, 2 sepia.
    static int groupOf(int style);

protected:
    std::optional<ui::Color> colorOperation(const QString& name) const override;
    std::optional<ui::Font> fontOperation(const QString& name) const override;

private:
    int m_style;
};

class STWReaderAttribution : public ui::View {
public:
    explicit STWReaderAttribution(const ui::Rect& frame = ui::Rect());

    virtual void clear();
    virtual void setStyle(int style);
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    virtual double heightForAttribution() const { return 0; }
    void layoutSubviews() override;
    virtual void setOtherViewsAsHidden(bool hidden);

    void setFrame(const ui::Rect& frame) override;
    void updateAttributionSize();
    void setHeight(double height);
    static double padX() { return 20; }
    void updateHiddenViews();
    ui::Color bgColor() const;
    void updateCarrotStyle();

    std::shared_ptr<Carrot> carrot() const { return m_carrot; }
    ui::Size lastSize() const { return m_lastSize; }
    int style() const { return m_style; }
    STWReaderAttributionDelegate* delegate() const { return m_delegate; }
    void setDelegate(STWReaderAttributionDelegate* delegate) { m_delegate = delegate; }
    ReaderAttributionHost* reader() const { return m_reader; }
    void setReader(ReaderAttributionHost* reader) { m_reader = reader; }
    QString className() const override { return QStringLiteral("STWReaderAttribution"); }

protected:
    void sizeWasChanged();

private:
    std::shared_ptr<Carrot> m_carrot;
    ui::Size m_lastSize;
    int m_style = 0;
    STWReaderAttributionDelegate* m_delegate = nullptr;
    ReaderAttributionHost* m_reader = nullptr;
};
