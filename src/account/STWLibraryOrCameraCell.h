#pragma once
// The picker's photo row when there is a camera: "From Library" at the left and "Take a Photo" at the right,
// each a grouped-row button with the list caret, running the picker's library and camera. The row itself
// never selects. Main thread only.
#include "account/STWGroupedTableCellButton.h"
#include "screens/STWTwoButtonTableViewCell.h"

#include <memory>

class STWAvatarPickerViewController;

class STWLibraryOrCameraCell : public STWTwoButtonTableViewCell {
public:
    explicit STWLibraryOrCameraCell(const QString& reuseIdentifier);

    // Once: the two buttons on top of the base's set-up.
    void setup() override;
    void showLibrary();
    void showCamera();

    std::shared_ptr<STWAvatarPickerViewController> avatarPicker() const { return m_avatarPicker.lock(); }
    void setAvatarPicker(const std::shared_ptr<STWAvatarPickerViewController>& picker) { m_avatarPicker = picker; }
    std::shared_ptr<STWGroupedTableCellButton> libraryButton() const { return m_libraryButton; }
    std::shared_ptr<STWGroupedTableCellButton> cameraButton() const { return m_cameraButton; }

    QString className() const override { return QStringLiteral("STWLibraryOrCameraCell"); }

private:
    std::weak_ptr<STWAvatarPickerViewController> m_avatarPicker;
    std::shared_ptr<STWGroupedTableCellButton> m_libraryButton, m_cameraButton;
};
