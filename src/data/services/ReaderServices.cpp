#include "data/services/ReaderServices.h"

#include "data/services/ServiceSlot.h"

namespace {

ServiceSlot<ReaderServices>& readerSlot()
{
    // A function-local static is built on the first call, so the slot can be used from another
    // file's static initialisers.
    static ServiceSlot<ReaderServices> s([] { return std::make_shared<HeadlessReader>(); });
    return s;
}

} // namespace

std::shared_ptr<ReaderServices> ReaderServices::mainReader()
{
    return readerSlot().get();
}

void ReaderServices::setMainReader(std::shared_ptr<ReaderServices> reader)
{
    readerSlot().set(std::move(reader));
}

void HeadlessReader::setFullscreen(bool fullscreen, bool animated)
{
    std::lock_guard lock(mutex_);
    calls_.append(FullscreenCall{fullscreen, animated});
    fullscreen_ = fullscreen;
}

QList<HeadlessReader::FullscreenCall> HeadlessReader::fullscreenCalls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

bool HeadlessReader::isFullscreen() const
{
    std::lock_guard lock(mutex_);
    return fullscreen_;
}
