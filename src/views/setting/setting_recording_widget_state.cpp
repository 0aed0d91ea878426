/*
 * Exposes the recording folder and the minutes a recording starts early and stops late. It reads
 * every value from RecordingBook and writes each change at once as a core setting. Each change
 * emits changed, so QML rereads all four properties together, including the error text.
 */
#include "setting_recording_widget_state.h"

#include "repositories/recording/recording_book.h"
#include "setting_support.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

SettingRecordingWidgetState::SettingRecordingWidgetState(QObject *parent) : QObject(parent) {}

QString SettingRecordingWidgetState::folder() const {
    return RecordingBook::instance()->folder();
}

int SettingRecordingWidgetState::earlyMinutes() const {
    return RecordingBook::instance()->earlyMinutes();
}

int SettingRecordingWidgetState::lateMinutes() const {
    return RecordingBook::instance()->lateMinutes();
}

bool SettingRecordingWidgetState::setFolder(const QString &folder) {
    QString path = folder.trimmed();
    // "~/tv" becomes the home path followed by "/tv"; a bare "~" is left as typed.
    if (path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    m_error.clear();
    // An empty path skips the checks, so it is stored as "" and recordings fall back to the
    // default folder.
    if (!path.isEmpty()) {
        path = QDir::cleanPath(path);
        if (!QDir::isAbsolutePath(path))
            m_error = settingText("recording_folder_absolute", "Give the whole path, from /.");
        else if (!QDir().mkpath(path) || !QFileInfo(path).isWritable())
            m_error = settingText("recording_not_writable", "folder not writable");
    }
    if (m_error.isEmpty())
        saveCoreSetting(RecordingBook::kFolderKey,
                        path == recordings::defaultFolder() ? QString() : path);
    emit changed();
    return m_error.isEmpty();
}

void SettingRecordingWidgetState::stepEarly(bool more) {
    // The clamp keeps the step in bounds: 30 plus one stays 30, and 0 minus one stays 0.
    saveCoreSetting(RecordingBook::kEarlyKey,
                    QString::number(std::clamp(earlyMinutes() + (more ? 1 : -1), 0, kMaxEarly)));
    emit changed();
}

void SettingRecordingWidgetState::stepLate(bool more) {
    saveCoreSetting(RecordingBook::kLateKey,
                    QString::number(std::clamp(lateMinutes() + (more ? 1 : -1), 0, kMaxLate)));
    emit changed();
}
