/*
 * Backs the settings page. entries() turns the fixed table into title and icon maps. Keys, pointer
 * and clicks drive selection through selectItem and the actions through onClick. Each entry except
 * the playlist page opens a dialog through DialogService and keeps its id in m_dialog. That id is
 * what stops a delayed focus move from taking the keyboard away from an open dialog. The titles
 * are rebuilt whenever AppInfo reports a language change.
 */
#include "setting_screen_state.h"

#include "blocs/localization/language_strings.h"
#include "setting_support.h"
#include "shared/config/app_config.h"
#include "views/app/app_info.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/app/toast_service.h"
#include "views/cards/key_navigation.h"

#include <algorithm>

namespace {

// key is the translation key and fallback the text settingText uses without one; image is the icon
// file name.
struct EntryText {
    const char *key;
    const char *fallback;
    const char *image;
};

// Rows follow the Entry order, because the grid index and onClick's switch use the same numbers,
// and the array is sized by EntryCount; an added entry needs a row here in the same place.
constexpr EntryText kEntries[SettingScreenState::EntryCount] = {
    {"parent_control", "Parental Control", "lock.png"},
    {"change_playlist", "Change Playlist", "playlist.png"},
    {"change_language", "Change Language", "change_language.png"},
    {"hide_live_category", "Hide Live Categories", "hiding.png"},
    {"hide_vod_category", "Hide Vod Categories", "hiding.png"},
    {"hide_series_category", "Hide Series Categories", "hiding.png"},
    {"clear_history_movies", "Clear History Movies", "delete_history.png"},
    {"clear_history_sereis", "Clear History Series", "delete_history.png"},
    {"live_stream_format", "Live Stream Format", "icon_live.png"},
    {"automatic", "Automatic", "automatic.png"},
    {"time_format", "Time Format", "timmer.png"},
    {"subtitle_settings", "Subtitle Settings", "subtitle.png"},
    {"audio_language", "Audio language", "music_note.png"},
    {"subtitle_language", "Subtitle language", "subtitles.png"},
    {"recordings", "Recordings", "recordings.png"},
};

// Centres the dialog title; shared by the clear-history, subtitle and recording dialogs.
const QVariantMap kCentredTitle{{QStringLiteral("titleAlignment"), QStringLiteral("center")}};

// The plain panels: no properties, width 600, and default options; returns the dialog id.
int showPanel(const QString &content, qreal height, const QString &title) {
    return DialogService::instance()->showAlertDialog(content, {}, height, title, 600);
}

} // namespace

SettingScreenState::SettingScreenState(QObject *parent) : QObject(parent) {
    // The page rebuilds in the new language as soon as it is chosen.
    connect(AppInfo::instance(), &AppInfo::languageChanged, this,
            &SettingScreenState::entriesChanged);
}

QVariantList SettingScreenState::entries() const {
    QVariantList list;
    // Computed on every read, so a new language shows as soon as QML rereads.
    for (const EntryText &entry : kEntries)
        list << QVariantMap{{"title", settingText(entry.key, entry.fallback)},
                            {"icon", QString::fromLatin1(entry.image)}};
    return list;
}

QString SettingScreenState::macAddress() const {
    return AppConfig::instance().macAddress;
}

QString SettingScreenState::deviceKey() const {
    return AppConfig::instance().deviceKey;
}

bool SettingScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    // The move, back and activate callbacks go through selectItem, goBack and onClick, so keys
    // take the same paths as pointer and taps.
    return keynav::handleGridPage(
        key, isAutoRepeat, m_selected, kColumns, EntryCount, [this](int at) { selectItem(at); },
        [this] { goBack(); }, [this](int at) { onClick(at); });
}

void SettingScreenState::selectItem(int index) {
    // Indices outside the grid are ignored, EntryCount included.
    if (index < 0 || index >= EntryCount)
        return;
    if (m_selected != index) {
        m_selected = index;
        emit selectedIndexChanged();
    }
    // A dialog opened meanwhile keeps the keyboard: a late focus move must not take it back.
    keynav::focusLater(
        this, index, [this] { return m_selected; },
        [this](int at) {
            // m_dialog holds the last id opened; at 0 or after that dialog closes, the focus move
            // goes ahead.
            if (!DialogService::instance()->isOpen(m_dialog))
                emit focusRequested(at);
        });
}

void SettingScreenState::hover(int index) {
    // Hovering the selected entry again requests no fresh focus move.
    if (index != m_selected)
        selectItem(index);
}

void SettingScreenState::onClick(int index) {
    switch (index) {
    case ParentControl:
        changePassword();
        break;
    case ChangePlaylist:
        // The playlist page opens through the navigation guard and is no dialog, so m_dialog keeps
        // the previous id.
        m_guard.open(QStringLiteral("PlaylistScreen"));
        break;
    case ChangeLanguage:
        selectLanguage();
        break;
    case HideLiveCategories:
        hideCatgegories(ContentsType::channel);
        break;
    case HideVodCategories:
        hideCatgegories(ContentsType::movie);
        break;
    case HideSeriesCategories:
        hideCatgegories(ContentsType::series);
        break;
    case ClearHistoryMovies:
        clearData(ContentsType::movie);
        break;
    case ClearHistorySeries:
        clearData(ContentsType::series);
        break;
    case LiveStreamFormat:
        setStreamFormat();
        break;
    case Automatic:
        setUpdatePeriod();
        break;
    case TimeFormat:
        setTimeFormat();
        break;
    case SubtitleSettings:
        setSubtitle();
        break;
    case AudioLanguage:
        setTrackLanguage(false);
        break;
    case SubtitleLanguage:
        setTrackLanguage(true);
        break;
    case Recordings:
        setRecordings();
        break;
    // EntryCount and unknown indices open nothing.
    default:
        break;
    }
}

void SettingScreenState::goBack() {
    Navigator::instance()->pop();
}

void SettingScreenState::changePassword() {
    // A 550-wide dialog of height 500 whose title is centred, without its line, at size 24.
    m_dialog = DialogService::instance()->showAlertDialog(
        QStringLiteral("SettingLockWidget"), {}, 500,
        settingText("parent_control", "Parent Control"), 550,
        {{"titleAlignment", "center"}, {"titleLine", false}, {"titleSize", 24}});
}

void SettingScreenState::selectLanguage() {
    const auto languages = LanguageStrings::parseList(coreSetting("languages").toUtf8());
    // A list that fails to parse or is empty gives a toast and no dialog, and m_dialog keeps its
    // old id.
    if (!languages || languages->isEmpty()) {
        ToastService::instance()->showToast(QStringLiteral("No languages available"));
        return;
    }
    // 60 a language: the rows fit with a slimmer margin above and below them.
    const qreal height = std::min<qreal>(60.0 * qreal(languages->size()) + 100, 600);
    m_dialog = DialogService::instance()->showAlertDialog(
        QStringLiteral("SettingLanguageWidget"), {}, height,
        settingText("change_language", "Change Language"), 600,
        {{"padding", QVariantList{15, 8, 15, 8}}});
}

void SettingScreenState::hideCatgegories(ContentsType kind) {
    // The kind goes to the checklist as an int property, which selects which categories it lists.
    m_dialog = DialogService::instance()->showAlertDialog(
        QStringLiteral("LockCategoryList"), {{"kind", int(kind)}}, 500,
        settingText("select_categories_you_want_to_hide", "Select categories you want to hide"),
        600);
}

void SettingScreenState::clearData(ContentsType kind) {
    // The title follows the kind; any kind other than series or channel gets the movie title.
    const QString title =
        kind == ContentsType::series
            ? settingText("clear_series_title", "Select series names that you want to clear.")
        : kind == ContentsType::channel
            ? settingText("clear_channel_title", "Select channel names that you want to clear.")
            : settingText("clear_movie_title", "Select movie names that you want to clear.");
    // Height 600 whatever the number of items, with a centred title.
    m_dialog = DialogService::instance()->showAlertDialog(QStringLiteral("SettingClearWidget"),
                                                          {{"kind", int(kind)}}, 600, title, 600,
                                                          kCentredTitle);
}

void SettingScreenState::setStreamFormat() {
    // Three rows: Default, MPEGTS and HLS.
    m_dialog = showPanel(QStringLiteral("SettingStreamFormatWidget"), 350,
                         settingText("stream_format", "Stream Format"));
}

void SettingScreenState::setUpdatePeriod() {
    // Three update-period rows fit in 350.
    m_dialog = showPanel(QStringLiteral("SettingAutomaticWidget"), 350,
                         settingText("automatic", "Automatic"));
}

void SettingScreenState::setTimeFormat() {
    // Two rows, so the shortest panel.
    m_dialog = showPanel(QStringLiteral("SettingTimeWidget"), 300,
                         settingText("time_format", "Time Format"));
}

void SettingScreenState::setSubtitle() {
    // Height 365 with a centred title.
    m_dialog = DialogService::instance()->showAlertDialog(
        QStringLiteral("SettingSubtitleWidget"), {}, 365,
        settingText("subtitle_settings", "Subtitle Settings"), 600, kCentredTitle);
}

void SettingScreenState::setTrackLanguage(bool subtitle) {
    // The rows of the longer list (Original, Off and the languages) fit without scrolling.
    m_dialog = subtitle ? showPanel(QStringLiteral("SettingSubtitleLanguageWidget"), 500,
                                    settingText("subtitle_language", "Subtitle language"))
                        : showPanel(QStringLiteral("SettingAudioLanguageWidget"), 450,
                                    settingText("audio_language", "Audio language"));
}

void SettingScreenState::setRecordings() {
    // Height 340 with a centred title.
    m_dialog = DialogService::instance()->showAlertDialog(
        QStringLiteral("SettingRecordingWidget"), {}, 340,
        settingText("recordings", "Recordings"), 600, kCentredTitle);
}
