#pragma once
// The row of the native item list, drawn in one pass through its layout (no subviews for text or pictures):
// background, thumbnail, title, domain line, excerpt (a hook), the sender's header with the avatar and name,
// and accents (a hook). Thumbnails and avatars come lazily from the thumbnail service: drawing asks for them,
// a missing one draws its placeholder and sends one request, and the answer ("imageInfoFetched") is kept only
// when its key is one of this cell's own. Avatars are shared by every item cell through one evictable cache, so
// a friend's avatar is asked for once. Redraws after arrivals are deferred a moment so that several arrivals
// fold into one pass. Main thread only.
#include "screens/STWStyledTableViewCell.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Image.h"

#include <memory>

class Item;
class STWFriend;
class STWItemLayout;
class STWItemCollectionViewController;

class STWItemCell : public STWStyledTableViewCell {
public:
    explicit STWItemCell(const QString& reuseIdentifier);
    ~STWItemCell() override;
    QString className() const override { return QStringLiteral("STWItemCell"); }

    virtual void setItemLayout(std::shared_ptr<STWItemLayout> layout);
    std::shared_ptr<STWItemLayout> itemLayout() const { return m_layout; }
    void configureStyles() override;
    void setFrame(const ui::Rect& frame) override;
    STWItemCollectionViewController* viewController() const { return m_viewController; }
    void setViewController(STWItemCollectionViewController* controller) { m_viewController = controller; }

    void drawContentView(ui::GraphicsContext& context, const ui::Rect& rect) override;
    // The row's layout and the whole cell are drawn, which the content view may not cover.
    ui::Rect drawnArea(const ui::Rect& rect) const override;
    virtual void drawBackground(ui::GraphicsContext& context);
    virtual void drawImage(ui::GraphicsContext& context);
    virtual void drawTitle(ui::GraphicsContext& context);
    virtual void drawDomain(ui::GraphicsContext& context);
    virtual void drawExcerpt(ui::GraphicsContext&) {}
    virtual void drawShare(ui::GraphicsContext& context);
    virtual void drawAvatar(ui::GraphicsContext& context);
    virtual void drawSharers(ui::GraphicsContext& context);
    virtual void drawAccents(ui::GraphicsContext&) {}

    // Whose avatar the row shows: the item's avatar friend.
    virtual std::shared_ptr<STWFriend> friendForShare() const;
    virtual QString thumbNotificationKey() const;
    virtual QString avatarNotificationKey() const;
    // The loaded picture, else (after asking for it) the placeholder.
    virtual ui::ImagePtr avatar();
    virtual ui::ImagePtr thumb();
    ui::ImagePtr loadedAvatar() const { return m_avatar; }
    ui::ImagePtr loadedThumb() const { return m_thumb; }
    virtual void imageInfoFetched(const Notification& notification);

    // How many avatars the item cells asked the thumbnail service for, in this process.
    static int avatarRequestCount();
    // The shared avatar cache (tests empty it).
    static void clearAvatarCache();
    // How many redraws the arrivals asked for, and how many ran (the folding of arrivals shows in the gap).
    int deferredRedrawRuns() const { return m_redrawRuns; }
    // The round default avatar and the thumbnail placeholder.
    static ui::ImagePtr defaultAvatarImage();
    static ui::ImagePtr thumbPlaceholderImage();

protected:
    void scheduleRedraw();

private:
    std::shared_ptr<STWItemLayout> m_layout;
    STWItemCollectionViewController* m_viewController = nullptr;
    ui::ImagePtr m_avatar;
    ui::ImagePtr m_thumb;
    bool m_redrawPending = false;
    int m_redrawRuns = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
