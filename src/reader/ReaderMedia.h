#pragma once
// The media of what the reader shows: the item's images and videos (or those the live article download found),
// handed to the article template once it is laid out (images through the thumbnail service, sized for the
// orientation, each arriving as its answer comes; videos at once), old video embeds made playable in web views
// on tablets, and the photo viewer over the images.
//
// Main thread; one to a reader, which it never outlives.
#include <QString>
#include <QVariantMap>

class Reader;

class ReaderMedia {
public:
    explicit ReaderMedia(Reader& reader);

    QVariantMap images() const;
    QVariantMap videos() const;
    // The key the thumbnail service's answers for the shown item and orientation carry.
    QString thumbNotificationKey() const;
    // Hands the loaded view its media.
    void loadMedia();
    // The thumbnail service's answer for an image ("imageInfoFetched"): the article gets it when it is for the
    // shown item and orientation.
    void imageInfoFetched(const QVariantMap& userInfo);
    void openImageViewer(int imageId);
    void convertEmbeds();

private:
    Reader& m_reader;
};
