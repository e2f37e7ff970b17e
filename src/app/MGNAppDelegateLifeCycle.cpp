// The phone and tablet delegate's trips to the background and back, and memory warnings.
#include "app/MGNAppDelegate.h"

#include "app/UpdateBadgeOperation.h"
#include "data/DataOperationQueue.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/UserDefaults.h"
#include "reader/Reader.h"
#include "screens/ErrorView.h"
#include "screens/ImageAdditions.h"

void MGNAppDelegate::finishUp(bool terminating)
{
    STWAppDelegate::finishUp(terminating);
    // The unread count on the icon, counted on the database queue; cleared rather than left stale when off.
    if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("badge")))
        DataOperationQueue::mainQueue()->addOperation(std::make_shared<UpdateBadgeOperation>());
    else
        ui::Application::sharedApplication().setApplicationIconBadgeNumber(0);
}

void MGNAppDelegate::willStartBackgroundDrain()
{
    if (Reader::mainReaderExists()) {
        auto reader = Reader::mainReader();
        if (reader->viewIsVisible())
            reader->shouldSavePosition();
    }
}

void MGNAppDelegate::applicationWillEnterForeground()
{
    STWAppDelegate::applicationWillEnterForeground();
    if (!m_hasInit)
        return;
    if (STWUser::loggedInUser()->isLoggedIn()) {
        clipboard.setBlocked(false);
        // Back in front, the reader shows its bars again.
        if (Reader::mainReaderExists()) {
            auto reader = Reader::mainReader();
            if (reader->fullscreen())
                reader->setFullscreen(false, false);
        }
    }
    checkPasteboardForURL();
}

void MGNAppDelegate::cleanUpMemory()
{
    STWAppDelegate::cleanUpMemory();
    MGNImage::clearCache();
    Reader::releaseIfNotInUse();
    ErrorView::releaseIfNotInUse();
}
