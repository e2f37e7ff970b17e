#pragma once
// Fonts by the platform's PostScript names, mapped onto the fonts we ship through one table: the ProximaNova
// family draws with Lato, the system and Helvetica families with Qt's default sans serif. Sizes are in points
// (one point is one pixel at scale 1).
#include "platform/ui/Geometry.h"

#include <QFont>
#include <QString>

namespace ui {

class Font {
public:
    Font(); // the system font at 17 points
    Font(const QString& postScriptName, double pointSize);

    static Font named(const QString& postScriptName, double pointSize) { return Font(postScriptName, pointSize); }
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    static Font italicSystemFont(double pointSize);

    const QString& fontName() const { return m_name; }
    double pointSize() const { return m_size; }
    Font withSize(double pointSize) const { return Font(m_name, pointSize); }
    // The Qt family the name maps to ("Lato" or the default sans family).
    QString familyName() const;

    // Metrics in points.
    double lineHeight() const;
    double ascender() const;
    double descender() const; // negative, as on the platform
    double leading() const;
    double capHeight() const;
    double xHeight() const;

    // Width of `text` on one line.
    double widthOfText(const QString& text) const;
    // Size of `text` wrapped to `maxWidth` (no wrapping when <= 0), at most `maxLines` lines (0 = no limit).
    Size sizeOfText(const QString& text, double maxWidth, int maxLines = 0) const;

    QFont toQt() const;
    bool operator==(const Font& o) const { return m_name == o.m_name && m_size == o.m_size; }

    // The mapping table: PostScript name -> (family, weight, italic). Unknown names fall back to the system font.
    struct Mapping {
        QString family;
        int weight; // QFont::Weight
        bool italic;
    };
    static Mapping mappingFor(const QString& postScriptName);

private:
    QString m_name;
    double m_size;
};

} // namespace ui
