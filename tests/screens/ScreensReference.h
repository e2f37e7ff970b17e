#pragma once
// The screen tests' reference images: stored in one folder, a failure's images written with one prefix.
#include "support/ReferenceImage.h"

namespace screens_test {

// Compares a rendered screen with its stored reference (or, with STW_UPDATE_UI_REFERENCES=1, writes it).
inline void compareScreen(const QString& name, const QImage& rendered)
{
    reference::compareWithReference(QStringLiteral(STW_SCREENS_REFERENCE_DIR), name, rendered,
                                    QStringLiteral("stw-screens-"));
}

} // namespace screens_test
