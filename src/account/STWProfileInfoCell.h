#pragma once
// The profile row of the edit-account screen, built in code: 90 points high, the avatar button at the left, the
// first name in the upper half and the last name in the lower half, split by hairlines. A tap left of the
// avatar's right edge is a tap on the avatar; elsewhere it focuses the name of its half. The button draws its
// picture (round, 50 x 50, loaded through the thumbnail service), its upper-cased title and, while pressed, its
// highlight itself. Main thread only.
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "screens/STWTableViewCell.h"

#include <QUrl>

class STWUser;
class ImageRequest;

class STWProfileInfoAvatarButton : public ui::Button {
public:
    explicit STWProfileInfoAvatarButton(const ui::Rect& frame);

    QUrl avatarURL() const { return m_avatarURL; }
    // Forgets the picture and the pending request (without cancelling it), then loads the new one.
    void setAvatarURL(const QUrl& url);
    void loadImageIfNeeded();
    void loadedAvatarImage(const ui::ImagePtr& image, const std::shared_ptr<ImageRequest>& request);
    ui::ImagePtr avatarImage() const { return m_avatarImage; }
    bool isLoading() const { return m_avatarRequest != nullptr; }

    void didMoveToSuperview() override;
    void setHighlighted(bool highlighted) override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWProfileInfoAvatarButton"); }

private:
    QUrl m_avatarURL;
    ui::ImagePtr m_avatarImage;
    std::shared_ptr<ImageRequest> m_avatarRequest;
};

class STWProfileInfoCell : public STWTableViewCell, public ui::TextFieldDelegate {
public:
    explicit STWProfileInfoCell(const QString& reuseIdentifier);

    void setup() override;
    // The hairlines, the tap and the fonts (the row's own set-up once its parts exist).
    void awakeFromNib();

    std::shared_ptr<STWProfileInfoAvatarButton> avatarButton() const { return m_avatarButton; }
    std::shared_ptr<ui::TextField> firstNameField() const { return m_firstNameField; }
    std::shared_ptr<ui::TextField> lastNameField() const { return m_lastNameField; }
    std::shared_ptr<ui::Label> firstNameLabel() const { return m_firstNameLabel; }
    std::shared_ptr<ui::Label> lastNameLabel() const { return m_lastNameLabel; }
    ui::ViewPtr horizontalStroke() const { return m_horizontalStroke; }
    ui::ViewPtr verticalStroke() const { return m_verticalStroke; }

    STWUser* user() const { return m_user; }
    void setUser(STWUser* user);

    double rowHeight() override { return 90; }
    void setHighlighted(bool, bool) override {}
    void setSelected(bool, bool) override {}
    void updateStyle() override;
    void layoutSubviews() override;
    bool textFieldShouldReturn(ui::TextField* field) override;
    // The tap: the avatar's actions left of its right edge, else the name of the tapped half.
    void didTapCell(ui::Point location);
    QString className() const override { return QStringLiteral("STWProfileInfoCell"); }

    static constexpr double kHeight = 90;

private:
    STWUser* m_user = nullptr;
    std::shared_ptr<STWProfileInfoAvatarButton> m_avatarButton;
    std::shared_ptr<ui::TextField> m_firstNameField, m_lastNameField;
    std::shared_ptr<ui::Label> m_firstNameLabel, m_lastNameLabel;
    std::shared_ptr<ui::TapGestureRecognizer> m_cellTap;
    ui::ViewPtr m_horizontalStroke, m_verticalStroke;
};
