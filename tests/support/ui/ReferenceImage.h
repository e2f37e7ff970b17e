#pragma once
// Comparing a rendered screen of the UI kit's tests with its stored reference image (see support/ReferenceImage.h
// for the rule and for STW_UPDATE_UI_REFERENCES).
#include "support/ReferenceImage.h"

#include <QDir>
#include <QImage>
#include <QString>

namespace uitest {

// `relativeFolder` is relative to the tests' source folder ("support/ui/reference").
inline void expectMatchesReference(const QImage& rendered, const QString& relativeFolder, const QString& name)
{
#ifdef STW_TEST_SOURCE_DIR
    const QString folder = QDir(QStringLiteral(STW_TEST_SOURCE_DIR)).filePath(relativeFolder);
#else
    const QString folder = relativeFolder;
#endif
    reference::compareWithReference(folder, name, rendered, QStringLiteral("stw-ui-"));
}

} // namespace uitest
