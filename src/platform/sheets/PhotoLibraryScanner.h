#pragma once
// Finds the pictures of a photo library folder and makes their thumbnails on a worker thread. Sub-folders are
// searched too; every path is resolved and kept inside the library's folder (a link that leads outside, a
// link loop and a broken link are skipped, each with one log line), and a file that is no usable picture (not
// a picture, cut short, claiming a huge size) is found without a thumbnail, with the reason (and a log line).
// Thumbnails are upright by EXIF. Results reach the main thread through `found`; the scan never blocks it.
#include "platform/ui/Image.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace sheets {

struct PhotoLibraryEntry {
    QString path;          // the file as found in the library (not resolved)
    ui::ImagePtr thumbnail; // upright, its longer side at most the asked size; null for a file that is no usable picture
    QString problem;        // why the file cannot be used (empty for a picture)
};

class PhotoLibraryScanner {
public:
    // $STW_PHOTO_LIBRARY when set, else the user's pictures folder (XDG).
    static QString defaultFolder();

    static constexpr int kMaxDepth = 8;

    // Starts a scan of `folder` on a worker. On the main thread: `found` once per picture (in name order, folders
    // after the files beside them), then `finished` with the number of files skipped. Nothing is called
    // after `cancel`.
    void start(const QString& folder, int thumbnailPixels, std::function<void(PhotoLibraryEntry)> found,
               std::function<void(int skipped)> finished);
    void cancel();
    ~PhotoLibraryScanner();

    // The scan itself, on the calling thread (the worker's body; tests and benchmarks call it directly).
    // Stops early when `stop` is set.
    static int scanFolder(const QString& folder, int thumbnailPixels, const std::atomic<bool>& stop,
                          const std::function<void(PhotoLibraryEntry)>& found);

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
};

} // namespace sheets
