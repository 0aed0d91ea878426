/*
 * Backs the single-choice settings dialogs. load() builds the row texts for the current panel from
 * stored core settings, plus a parallel list of codes for the language panels. It then sets both
 * the chosen and the highlighted row to the stored value's row, or to -1 when nothing matches.
 * Loading runs on component completion and again on every panel change, so a panel set from QML
 * re-reads its value. Keys and taps change only the in-memory choice; ok() writes it to its
 * setting key (or hands the language to localization) and closes the dialog by id, while cancel()
 * only closes.
 */
#include "setting_choice_state.h"

#include "blocs/localization/language_strings.h"
#include "blocs/localization/localization_bloc.h"
#include "setting_support.h"
#include "shared/config/app_config.h"
#include "shared/utils/track_languages.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/cards/key_navigation.h"

SettingChoiceState::SettingChoiceState(QObject *parent) : QObject(parent) {}

void SettingChoiceState::componentComplete() {
    attach(AppRoot::instance()->blocs());
}

// Replaces the blocs that ok() later uses for the language change, then rereads the panel.
void SettingChoiceState::attach(AppBlocs blocs) {
    m_blocs = std::move(blocs);
    load();
}

void SettingChoiceState::setPanel(Panel panel) {
    // Setting the same panel again neither signals nor reloads.
    if (m_panel == panel)
        return;
    m_panel = panel;
    emit panelChanged();
    load();
}

void SettingChoiceState::load() {
    m_rows.clear();
    // Only the language panels fill m_codes; for the others it stays empty, so ok() indexes it
    // only on those panels.
    m_codes.clear();
    int current = -1;
    switch (m_panel) {
    case Language: {
        const auto languages = LanguageStrings::parseList(coreSetting("languages").toUtf8());
        const QString code = AppConfig::instance().languageCode;
        for (const ::Language &language : languages.value_or(QList<::Language>())) {
            // The first case-insensitive match wins, and empty codes never match, so an empty
            // configured code ticks no row.
            if (current < 0 && !language.code.isEmpty() &&
                language.code.compare(code, Qt::CaseInsensitive) == 0)
                current = int(m_rows.size());
            m_rows << language.name;
            m_codes << language.code;
        }
        break;
    }
    case TimeFormat:
        m_rows << settingText("_12_hour_format", "12 hour format")
               << settingText("_24_hour_format", "24 hour format");
        // Any stored value other than "24-hour", the empty one included, ticks the 12-hour row.
        current = coreSetting("time-format") == QLatin1String("24-hour") ? 1 : 0;
        break;
    case StreamFormat: {
        m_rows << settingText("default", "Default") << QStringLiteral("MPEGTS(.ts)")
               << QStringLiteral("HLS(.m3u8)");
        const QString format = coreSetting("stream-format");
        // Anything else is what the live address treats as the automatic choice.
        current = format == QLatin1String("1") ? 1 : format == QLatin1String("2") ? 2 : 0;
        break;
    }
    case AudioLanguage:
    case SubtitleLanguage: {
        const bool subtitle = m_panel == SubtitleLanguage;
        m_rows << settingText("original", "Original");
        // Original's code is empty, so an empty stored value finds index 0 and ticks Original; on
        // the subtitle panel Off sits at row 1.
        m_codes << QString();
        if (subtitle) {
            m_rows << settingText("off", "Off");
            m_codes << QString::fromLatin1(tracklang::kOff);
        }
        // The interface languages the service sent, else the ones the program ships with.
        QList<tracklang::Language> offered;
        const auto languages = LanguageStrings::parseList(coreSetting("languages").toUtf8());
        for (const ::Language &language : languages.value_or(QList<::Language>()))
            if (!language.code.isEmpty())
                offered.append({language.code.toLower(), language.name});
        if (offered.isEmpty())
            offered = tracklang::builtInLanguages();
        for (const tracklang::Language &language : std::as_const(offered)) {
            m_rows << language.name;
            m_codes << language.code;
        }
        const QString stored =
            coreSetting(subtitle ? tracklang::kSubtitleKey : tracklang::kAudioKey).toLower();
        // A language the list no longer offers leaves every row unticked.
        current = int(m_codes.indexOf(stored));
        break;
    }
    case UpdatePeriod: {
        m_rows << settingText("auto_update_everytime", "Auto-Update Live, Movie & Series everytime")
               << settingText("auto_update_everyday", "Auto-Update Live, Movie & Series everyday")
               << settingText("auto_update_2days", "Auto-Update Live, Movie & Series after 2 days");
        const QString period = coreSetting("content-update-period");
        // A period the panel does not offer leaves every row unticked.
        current = period.isEmpty() ? 1 : QStringList{"0", "1", "2"}.indexOf(period);
        break;
    }
    }
    // Both indices are set before any signal, so a listener sees a consistent pair.
    m_chosen = current;
    m_highlighted = current;
    emit rowsChanged();
    emit chosenChanged();
    emit highlightedChanged();
}

bool SettingChoiceState::handleKeyboard(int key, bool isAutoRepeat) {
    // Returning true still consumes the repeated key.
    if (isAutoRepeat)
        return true; // held keys do not repeat
    // Whenever keynav yields a target row for the key, the key counts as used, even if the
    // highlight does not move.
    if (const auto target = keynav::listTarget(key, m_highlighted, int(m_rows.size()))) {
        if (*target != m_highlighted)
            selectItem(*target);
        return true;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // setChosen ignores -1, so Enter with no highlight does nothing.
        setChosen(m_highlighted);
        return true;
    default:
        return false;
    }
}

void SettingChoiceState::selectItem(int index) {
    if (index < 0 || index >= m_rows.size())
        return;
    if (m_highlighted != index) {
        m_highlighted = index;
        emit highlightedChanged();
    }
    keynav::focusLater(
        this, index, [this] { return m_highlighted; }, [this](int at) { emit focusRequested(at); });
}

void SettingChoiceState::onClick(int index) {
    setChosen(index);
}

void SettingChoiceState::setChosen(int index) {
    // Out-of-range rows and the row already chosen emit nothing.
    if (index < 0 || index >= m_rows.size() || index == m_chosen)
        return;
    m_chosen = index;
    emit chosenChanged();
}

void SettingChoiceState::afterFirstLayout() {
    // Worked example: chosen row 10 scrolls to row 7 over 300 ms; rows 0 to 7 need no scroll.
    if (m_chosen > 7)
        emit scrollRequested(m_chosen - 3, 300);
}

void SettingChoiceState::ok() {
    switch (m_panel) {
    case Language:
        if (m_chosen < 0)
            return; // nothing chosen: the dialog stays
        if (m_blocs.localization)
            m_blocs.localization->selectLanguage(m_codes[m_chosen]);
        break;
    case TimeFormat:
        // Every row other than 1 stores "12-hour", even with nothing chosen.
        saveCoreSetting("time-format",
                        m_chosen == 1 ? QStringLiteral("24-hour") : QStringLiteral("12-hour"));
        break;
    case StreamFormat:
        // With nothing chosen, nothing is stored; otherwise the row index is the stored value, so
        // Default stores "0".
        if (m_chosen >= 0)
            saveCoreSetting("stream-format", QString::number(m_chosen));
        break;
    case UpdatePeriod:
        // setPeriod drops -1, so an unticked period leaves the setting as it was.
        setPeriod(m_chosen);
        break;
    case AudioLanguage:
    case SubtitleLanguage:
        if (m_chosen >= 0)
            saveCoreSetting(m_panel == SubtitleLanguage ? tracklang::kSubtitleKey
                                                        : tracklang::kAudioKey,
                            m_codes[m_chosen]);
        break;
    }
    // Every panel closes here; only the language panel without a choice returns early.
    close();
}

void SettingChoiceState::setPeriod(int index) {
    // The row index is the stored period: row 2 stores "2".
    if (index >= 0 && index <= 2)
        saveCoreSetting("content-update-period", QString::number(index));
}

void SettingChoiceState::cancel() {
    close();
}

void SettingChoiceState::close() {
    // A dialogId of 0 means QML never gave one, so there is nothing to close.
    if (m_dialogId != 0)
        DialogService::instance()->close(m_dialogId);
}
