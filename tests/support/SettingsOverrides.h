#pragma once
// The application's settings with a test's values laid over them, as $STW_SETTINGS_OVERRIDES lays a file over
// them for the program: `set` writes the values to a file of its own and points the settings at it, `clear` (or
// the end of the object) takes them away again.
//
//   test::SettingsOverrides overrides;
//   ASSERT_TRUE(overrides.set(server.loopbackSettings()));
#include "data/extras/AppSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <memory>

namespace test {

class SettingsOverrides {
public:
    SettingsOverrides() = default;
    SettingsOverrides(const SettingsOverrides&) = delete;
    SettingsOverrides& operator=(const SettingsOverrides&) = delete;
    ~SettingsOverrides() { clear(); }

    bool set(const QJsonObject& settings)
    {
        auto file = std::make_unique<QTemporaryFile>();
        if (!file->open() || file->write(QJsonDocument(settings).toJson()) <= 0 || !file->flush())
            return false;
        file_ = std::move(file);
        qputenv("STW_SETTINGS_OVERRIDES", file_->fileName().toUtf8());
        AppSettings::reload();
        return true;
    }

    void clear()
    {
        if (!file_)
            return;
        qunsetenv("STW_SETTINGS_OVERRIDES");
        AppSettings::reload();
        file_.reset();
    }

private:
    std::unique_ptr<QTemporaryFile> file_;
};

} // namespace test
