#include "offline/WebDownloader.h"

#include "data/extras/UrlAdditions.h"

WebDownloader::WebDownloader(std::optional<Item> item)
    : ViewDownloader(ViewWeb, std::move(item))
{
}

void WebDownloader::setIsDoneHook(WebDoneHook hook)
{
    if (!hook) {
        DownloaderBase::setIsDoneHook(nullptr);
        return;
    }
    DownloaderBase::setIsDoneHook([hook = std::move(hook)](const std::shared_ptr<DownloaderBase>& done) {
        hook(std::static_pointer_cast<WebDownloader>(done));
    });
}

void WebDownloader::lazyLoadObjects()
{
    ViewDownloader::lazyLoadObjects();
    if (maxActiveOperations_ > 0)
        operations()->setMaxConcurrentOperationCount(maxActiveOperations_);
}

void WebDownloader::main()
{
    DownloaderBase::main();
    if (!shouldStillRun())
        return;
    if (!item()) {
        finish(false, 0);
        return;
    }
    // A "#!" address is fetched in its crawlable form.
    const Url pageUrl = unhashbang(url());
    if (!pageUrl.isValid()) {
        finish(false, StatusNoRequest);
        return;
    }
    auto page = std::make_shared<FileDownloader>(pageUrl, this, [this](FileDownloader* f) { markupCallback(f); });
    page->setQueuePriority(queuePriority());
    operations()->addOperation(page);
    awaitQueueEvents();
}

void WebDownloader::markupCallback(FileDownloader* f)
{
    if (!shouldStillRun())
        return;
    if (!f->success()) {
        finish(false, f->invalidFile() ? StatusRefused : 0);
        return;
    }
    const DecodedText& decoded = f->decodedResult();
    {
        std::lock_guard lock(pageMutex_);
        decodedPage_ = decoded;
    }
    setMimeType(f->mimeType());
    setMarkupEncoding(f->encoding());
    setMarkupEncodingName(f->textEncodingName());
    setMarkup(decoded.text);
    if (f->isFile()) {
        // Saved as it came. Marked as finishing so that the drained queue does not write it a second time.
        if (setFinishing())
            writeMarkupToFile();
        return;
    }
    auto processor = std::make_shared<AssetProcessor>(decoded.text, this, AssetProcessor::ProcessMarkup);
    processor->setQueuePriority(priorityAbove());
    operations()->addOperation(processor);
    getTweet();
    // The page is here: what is left (reading it, its assets, the writes) runs in this view's own queues, so
    // the lane may start its next download meanwhile.
    yieldQueueSlotWhenLendable();
}

void WebDownloader::markupProcessed(AssetProcessor* processor)
{
    setMarkup(processor->markup());
}

void WebDownloader::writeMarkupToFile()
{
    const std::optional<Item> current = item();
    const QString path = assetManager()->pathForWeb(current ? current->uniqueId() : 0, mimeType());
    setMarkupPath(path);
    auto writer = std::make_shared<FileWriter>(markup().value_or(QString()), path);
    writer->setEncoding(markupEncoding());
    writer->setDurable(false); // as every saved view's page (see DownloaderBase::writeMarkupToFile)
    {
        std::lock_guard lock(pageMutex_);
        if (decodedPage_)
            writer->setDecodedSource(*decodedPage_);
    }
    writer->setDelegate(shared_from_this(), [this](int result) { markupFinished(result); });
    writer->setQueuePriority(queuePriority());
    writers()->addOperation(writer);
}
