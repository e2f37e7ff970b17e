/*
 * `setup` builds two buttons with one helper and hands them to the base class as its left and
 * right button. A tap runs `showLibrary` or `showCamera`, which pass the request to the picker.
 * The cell holds the picker weakly, so a tap after the picker has gone does nothing.
 */
#include "account/STWLibraryOrCameraCell.h"

#include "account/STWAvatarPickerViewController.h"
#include "platform/foundation/Localized.h"

STWLibraryOrCameraCell::STWLibraryOrCameraCell(const QString& reuseIdentifier) : STWTwoButtonTableViewCell(reuseIdentifier) {}

void STWLibraryOrCameraCell::setup()
{
    // A repeated call must not build a second pair of buttons or attach their actions again.
    if (m_libraryButton && m_cameraButton)
        return;
    STWTwoButtonTableViewCell::setup();
    std::weak_ptr<STWLibraryOrCameraCell> weak = sharedAs<STWLibraryOrCameraCell>();
    auto makeButton = [&](const ui::Rect& frame, const QString& title, void (STWLibraryOrCameraCell::*run)()) {
        auto button = STWGroupedTableCellButton::create(frame);
        button->setTitle(title, ui::ControlStateNormal);
        button->setAccessibilityLabel(title);
        button->setAccessoryView(STWTableViewCell::caretAccessoryView());
        // The cell owns the button and the button owns this closure, so a strong capture of the
        // cell would be a cycle that never frees either.
        button->addTarget(this, QStringLiteral("run"), ui::ControlEventTouchUpInside, [weak, run](ui::Control&, const ui::Event*) {
            if (auto self = weak.lock())
                ((*self).*run)();
        });
        return button;
    };
    m_cameraButton = makeButton(ui::Rect(0, 0, 140, 45), localizedString(QStringLiteral("Take a Photo")), &STWLibraryOrCameraCell::showCamera);
    m_libraryButton = makeButton(ui::Rect(160, 0, 140, 45), localizedString(QStringLiteral("From Library")), &STWLibraryOrCameraCell::showLibrary);
    setRightButton(m_cameraButton);
    setLeftButton(m_libraryButton);
}

void STWLibraryOrCameraCell::showLibrary()
{
    // Locked for the length of the call, so the picker cannot go away while it runs.
    if (auto picker = avatarPicker())
        picker->openImagePicker(m_libraryButton.get());
}

void STWLibraryOrCameraCell::showCamera()
{
    if (auto picker = avatarPicker())
        picker->openCamera();
}
