#pragma once
// Saves the web view of a saved item: the page as the server sends it, with its images and stylesheets
// downloaded into the offline store and their addresses rewritten to the local files. A page that is not
// exactly "text/html" (a PDF, a Word or Excel document, XHTML) is saved unchanged under the extension its
// MIME type gives. The page is written back in the character set it was read with: byte for byte where it was
// not rewritten, and wholly byte for byte when it was read as ISO Latin-1 (every page without a known
// character set, every document).
//
// Threads: `main` on the lane thread, which waits until the asset queue drains; `markupCallback` and the
// processor on asset-queue threads; the page's write on the writer queue. The result is reported once on the
// main thread (the done hook, else the offline queue's `itemIsDone`).
#include "offline/ViewDownloader.h"

#include "platform/foundation/Charset.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class WebDownloader : public ViewDownloader {
public:
    using WebDoneHook = std::function<void(const std::shared_ptr<WebDownloader>&)>;

    explicit WebDownloader(std::optional<Item> item);

    // The done hook with this downloader's own type.
    void setIsDoneHook(WebDoneHook hook);
    // Asset downloads at once; unset: the offline queue's width.
    void setMaxActiveOperations(int count) { maxActiveOperations_ = count; }

    void main() override;
    // The page's download ended (asset-queue thread): failure codes, or the text kept and, for HTML, its
    // processor queued.
    void markupCallback(FileDownloader* downloader);
    // The processor rewrote the page: its text becomes the markup.
    void markupProcessed(AssetProcessor* processor) override;
    // Writes the markup to `pathForWeb` of the item and the MIME type, in the character set it was read with.
    void writeMarkupToFile() override;

    void lazyLoadObjects() override;

private:
    int maxActiveOperations_ = 0;
    mutable std::mutex pageMutex_;
    std::optional<DecodedText> decodedPage_;
};
