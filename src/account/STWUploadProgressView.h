#pragma once
// The bar of the upload overlay: a white capsule outline with a white filled capsule for the value shown,
// never narrower than it is high (so 0 % still shows a round dot). It moves to each new value over one
// second on the kit's eased progress.
#include "platform/ui/ProgressView.h"

class STWUploadProgressView : public ui::ProgressView {
public:
    explicit STWUploadProgressView(const ui::Rect& frame = ui::Rect());

    // The rectangle of the filled part for the value shown now (bounds coordinates).
    ui::Rect filledRect() const;

    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWUploadProgressView"); }

private:
    ui::Rect outlineRect() const;
};
