#include "platform/foundation/TextFit.h"

#include "platform/foundation/LinkDetector.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

qsizetype postLength(QStringView text, int linkLength)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        length += text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate() ? 0 : 1;
    if (linkLength < 0)
        return length;
    for (const DetectedLink& link : LinkDetector::links(text))
        length += linkLength - postLength(text.mid(link.location, link.length));
    return length;
}

qsizetype attachedLinksLength(const QList<QUrl>& links, int linkLength)
{
    qsizetype length = 0;
    for (const QUrl& link : links)
        length += 1 + (linkLength >= 0 ? linkLength : postLength(link.toString(QUrl::FullyEncoded)));
    return length;
}

namespace {

// Fitting one text: what is known of the whole text is worked out once, so that each cut tried costs only the
// last word before it.
class Fitter {
public:
    Fitter(const QString& text, const QString& before, const QString& ellipsis, const QString& after, int linkLength)
        : text_(text), ellipsis_(ellipsis), after_(after), linkLength_(linkLength),
          beforeLength_(postLength(before, linkLength))
    {
        // Code points before each position, and the links with what counting them as `linkLength` takes off.
        codePoints_.resize(size_t(text_.size()) + 1);
        codePoints_[0] = 0;
        for (qsizetype i = 0; i < text_.size(); ++i)
            codePoints_[size_t(i) + 1] =
                codePoints_[size_t(i)] + (text_[i].isLowSurrogate() && i > 0 && text_[i - 1].isHighSurrogate() ? 0 : 1);
        if (linkLength_ >= 0) {
            for (const DetectedLink& link : LinkDetector::links(text_)) {
                linkEnds_.push_back(link.location + link.length);
                const qsizetype own = codePoints_[size_t(link.location + link.length)] - codePoints_[size_t(link.location)];
                savings_.push_back((savings_.empty() ? 0 : savings_.back()) + own - linkLength_);
            }
        }
    }

    // The post's length with the text kept up to `end` (the ellipsis added when it is cut).
    qsizetype lengthKeeping(qsizetype end) const
    {
        // Links never hold white space: before the last white space ahead of the cut, nothing changes.
        qsizetype settled = end;
        while (settled > 0 && !text_[settled - 1].isSpace())
            --settled;
        qsizetype head = codePoints_[size_t(settled)];
        if (linkLength_ >= 0) {
            const auto whole = std::upper_bound(linkEnds_.begin(), linkEnds_.end(), settled) - linkEnds_.begin();
            head -= whole > 0 ? savings_[size_t(whole) - 1] : 0;
        }
        const QString tail = text_.mid(settled, end - settled) + (end < text_.size() ? ellipsis_ : QString()) + after_;
        return beforeLength_ + head + postLength(tail, linkLength_);
    }

private:
    const QString& text_;
    const QString& ellipsis_;
    const QString& after_;
    int linkLength_;
    qsizetype beforeLength_;
    std::vector<qsizetype> codePoints_;
    std::vector<qsizetype> linkEnds_;
    std::vector<qsizetype> savings_;
};

} // namespace

QString fitPost(const QString& text, const QString& before, const QString& ellipsis, const QString& after,
                qsizetype room, int linkLength)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    if (composed.isEmpty())
        return {};
    const Fitter fitter(composed, before, ellipsis, after, linkLength);
    if (fitter.lengthKeeping(composed.size()) <= room)
        return before + composed + after;

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, composed);
    // The grapheme boundary at or before a position.
    auto boundaryAtOrBefore = [&](qsizetype position) {
        graphemes.setPosition(position);
        return graphemes.isAtBoundary() ? position : std::max<qsizetype>(0, graphemes.toPreviousBoundary());
    };
    // Positions in code units; `fits` is a kept length that fits (0: none found yet), `tooLong` one that does not.
    qsizetype fits = 0;
    qsizetype tooLong = composed.size();
    while (true) {
        const qsizetype middle = boundaryAtOrBefore(fits + (tooLong - fits) / 2);
        if (middle <= fits) {
            // No boundary strictly between the two: try the first boundary after `fits` once.
            graphemes.setPosition(fits);
            const qsizetype next = graphemes.toNextBoundary();
            if (next <= fits || next >= tooLong)
                break;
            if (fitter.lengthKeeping(next) <= room)
                fits = next;
            else
                tooLong = next;
            continue;
        }
        if (fitter.lengthKeeping(middle) <= room)
            fits = middle;
        else
            tooLong = middle;
    }
    if (fits == 0)
        return {};
    return before + composed.left(fits) + ellipsis + after;
}
